#pragma once
// The program entry's run routine: notes --hidden, assembles the framework application in its
// fixed order, builds the configuration on an 8 MiB-stack thread and runs the event loop.
namespace zav {
int run(int argc, char** argv);
}
