#include "services/services.h"

namespace pelmar {

Services::Services(Env& env) : env_(env), console_(env), log_(*this), files_(*this) {}

void Services::ReportError(int code, std::string_view detail) {
  run_failed_ = true;
  ShowError(code, detail);
}

void Services::ShowError(int code, std::string_view detail) {
  std::string text = ErrorText(code);
  text += detail;
  console_.Write("\n");
  console_.Line(text);
  log_.WriteLog(text, '!');
}

}  // namespace pelmar
