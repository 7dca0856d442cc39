#pragma once
// The names the view and its web process's extension (bytes_extension.cpp) share: a big binary IPC
// answer goes to the page as one message with a memory file instead of through the URI scheme.

namespace zav::platform::gtk {

// Extension -> view, once per page: the page can take bytes this way.
inline constexpr const char* kBytesReadyMessage = "zav-bytes-ready";
// View -> extension: parameters (token, size), one memory file of exactly size bytes.
inline constexpr const char* kBytesMessage = "zav-bytes";
// The answer's header that names the token; the bridge's request header that it can take them.
inline constexpr const char* kBytesHeader = "X-Zav-Bytes";
// The file name of the extension module, in the folder the program loads extensions from.
inline constexpr const char* kBytesExtensionFile = "libzav-web-bytes.so";

}  // namespace zav::platform::gtk
