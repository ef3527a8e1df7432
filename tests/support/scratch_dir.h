// A scratch directory for one test: made fresh under the system's temporary
// directory and removed with everything in it when the test ends.
#pragma once

#include <string>
#include <string_view>

namespace pelmar::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory, without a trailing slash.
  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string Path(std::string_view relative) const;

  // Writes a file (making its directories); bytes are taken as they are.
  void Write(std::string_view relative, std::string_view bytes) const;
  // The whole file, or "" when it cannot be read.
  std::string Read(std::string_view relative) const;
  bool Exists(std::string_view relative) const;

 private:
  std::string path_;
};

}  // namespace pelmar::testing
