// TEXTAREA: a plain text file that messages are appended to, for people and
// other programs to read; it can only be written. A file name whose name
// part is "#" (OUT/#.TXT) gives each message a new numbered file (1.TXT,
// 2.TXT, ...). Lines end with CR LF in the file, kludge lines are never
// written, and with a width lines are broken at blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/area.h"

namespace pelmar {

class File;

// The line layout of a text area: width wrapping and line ends. The column
// and the last line end carry over from line to line of one message.
class TextLayout {
 public:
  // `width` 0: no wrapping.
  explicit TextLayout(int width) : width_(width > 0 ? static_cast<size_t>(width) : 0) {}
  // Appends the file form of one message line to *out: pieces no longer
  // than the width (broken at a blank, tab, Ctrl-Z, CR or LF where there is
  // one, else cut), each piece ending in CR followed by LF, and no LF of its
  // own directly after a CR (CR LF texts are not doubled).
  void Put(std::string_view line, std::string* out);

 private:
  void PutPiece(std::string_view piece, std::string* out);

  size_t width_;
  size_t column_ = 0;
  bool after_cr_ = false;
};

class TextArea : public Area {
 public:
  using Area::Area;
  ~TextArea() override;

  // TEXTAREA file name [system list [width]].
  bool Build();

  bool BeginWrite() override;
  bool EndWriteNew(Message& message, CopyRole role) override;
  bool WriteHeader(Message& message) override;
  bool WriteLine(std::string_view line) override;

 private:
  bool Flush();
  // The first of dir/1.ext, dir/2.ext ... that is free, created; false when
  // none is (error 329) or creating failed.
  bool CreateNumberedFile();

  int width_ = 0;
  std::unique_ptr<TextLayout> layout_;
  std::unique_ptr<File> file_;
  std::string file_name_;  // the file being written
  std::string buffer_;
};

std::unique_ptr<Command> NewTextArea(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
