/*
 * Makes a uniquely named directory in the constructor and deletes its tree in the destructor.
 * Write, Read and Exists all go through Path, so their names are relative to that directory.
 */
#include "tests/support/scratch_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pelmar::testing {

ScratchDir::ScratchDir() {
  std::string base = std::filesystem::temp_directory_path().string();
  std::string templ = base + "/pelmar-test-XXXXXX";
  // mkdtemp fills in the X characters in place, so path_ can take the name only afterwards.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Tests may leave read-only files behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); ++it) {
    // The iterator enters a directory at its next increment, so adding the bits here first lets
    // the walk go into one that a test had locked.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::Path(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void ScratchDir::Write(std::string_view relative, std::string_view bytes) const {
  std::filesystem::path p = Path(relative);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::Read(std::string_view relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  // An empty file gives the same result; Exists tells the two apart.
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ScratchDir::Exists(std::string_view relative) const {
  std::error_code ec;
  return std::filesystem::exists(Path(relative), ec);
}

}  // namespace pelmar::testing
