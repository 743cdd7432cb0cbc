#include "platform/text_file.h"

namespace plat {

text_file::~text_file() { close(); }

bool text_file::open(const std::string& path, mode how) {
  close();
  const char* flags = how == mode::read ? "rb" : how == mode::write ? "wb" : "ab";
  file_ = std::fopen(path.c_str(), flags);
  return file_ != nullptr;
}

void text_file::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool text_file::read_line(char* buffer, int cap) {
  if (file_ == nullptr || cap <= 0) return false;
  int length = 0;
  while (length < cap - 1) {
    int c = std::getc(file_);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::getc(file_);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file_);
      }
    }
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[length] = '\0';
  return length > 0;
}

bool text_file::write(std::string_view text) {
  if (file_ == nullptr) return false;
  for (const char c : text) {
    if (c == '\n' && std::fputc('\r', file_) == EOF) return false;
    if (std::fputc(c, file_) == EOF) return false;
  }
  return std::fflush(file_) == 0;
}

}  // namespace plat
