/*
 * Builds the run's services and turns a reported failure into a flag, a console message and a log
 * line.
 */
#include "services/services.h"

namespace pelmar {

// log_ and files_ get this object before secrets_ is built, so their constructors must not use it.
Services::Services(Env& env) : env_(env), console_(env), log_(*this), files_(*this) {}

void Services::ReportError(int code, std::string_view detail) {
  if (command_line_errors_) {
    command_line_failed_ = true;
  } else {
    run_failed_ = true;
  }
  ShowError(code, detail);
}

void Services::ShowError(int code, std::string_view detail) {
  std::string text = ErrorText(code);
  text += secrets_.Mask(detail);
  console_.ErrorWrite("\n");
  console_.ErrorLine(text);
  log_.WriteLog(text, '!');
}

}  // namespace pelmar
