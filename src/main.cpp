/*
 * Hands the arguments to zav::run and exits with its result.
 */
#include "app/run.h"

int main(int argc, char** argv) { return zav::run(argc, argv); }
