// Cuts a byte stream into lines: at every LF, dropping the LF and one CR
// directly before it. A CR anywhere else stays, so progress output that
// redraws itself arrives as one line. What remains at the end of the stream
// without an LF is a last line; nothing remaining adds no line.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace orvanta {

class LineCutter {
 public:
  // Calls emit(std::string_view line) for every complete line in `bytes`.
  template <class Emit>
  void feed(std::string_view bytes, Emit&& emit) {
    while (!bytes.empty()) {
      const void* hit = std::memchr(bytes.data(), '\n', bytes.size());
      if (hit == nullptr) {
        pending_.append(bytes);
        return;
      }
      const std::size_t at = static_cast<const char*>(hit) - bytes.data();
      if (pending_.empty()) {
        emit(strip_cr(bytes.substr(0, at)));
      } else {
        pending_.append(bytes.substr(0, at));
        emit(strip_cr(pending_));
        pending_.clear();
      }
      bytes.remove_prefix(at + 1);
    }
  }

  // End of stream: the bytes after the last LF, if any, as a last line.
  template <class Emit>
  void finish(Emit&& emit) {
    if (!pending_.empty()) emit(std::string_view(pending_));
    pending_.clear();
  }

 private:
  static std::string_view strip_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  std::string pending_;
};

}  // namespace orvanta
