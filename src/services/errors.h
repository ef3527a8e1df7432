// The program's numbered messages: the codes it reports with ReportError and
// ShowError, by name, and the error table that gives each its text
// (errors.cc). The operating system's codes (below 100, and 123) are named in
// platform/os_result.h, where the platform maps them; these are the
// program's own. Codes of 2000 and up are warnings (ShowError).
#pragma once

#include <string>

#include "platform/os_result.h"

namespace pelmar {

inline constexpr int kCannotMakeDirectory = 82;
inline constexpr int kErrInvalidParameter = 87;  // the operating system's text
inline constexpr int kSeekError = 132;
inline constexpr int kNodeNumberError = 300;
inline constexpr int kErasingFileFailed = 323;
inline constexpr int kHeaderShort = 327;
inline constexpr int kHeaderWriteError = 328;
inline constexpr int kMessageNumberTooHigh = 329;
inline constexpr int kLongTimestamp = 330;
inline constexpr int kUndefinedMethod = 340;
inline constexpr int kPathMissing = 341;
inline constexpr int kAreaNameMissing = 342;
inline constexpr int kAreaNotDefined = 343;
inline constexpr int kDataNameMissing = 345;
inline constexpr int kDataNotDefined = 346;
inline constexpr int kEndExpected = 347;
inline constexpr int kUnexpectedEndOfFile = 348;
inline constexpr int kFileNameError = 349;
inline constexpr int kNodeIndexInitError = 350;
inline constexpr int kHeapTooSmall = 351;
inline constexpr int kIrregularData = 352;
inline constexpr int kUnexpectedData = 353;
inline constexpr int kBlockNotDefined = 354;
inline constexpr int kDataDefinitionError = 355;
inline constexpr int kInvalidFileName = 366;
inline constexpr int kNoTemporaryName = 367;
inline constexpr int kPktAreaNotDefined = 368;
inline constexpr int kBinkAreaNotDefined = 369;
inline constexpr int kInvalidPath = 370;
inline constexpr int kParameterMismatch = 371;
inline constexpr int kNodeNumberMissing = 372;
inline constexpr int kConfigurationLocked = 373;
inline constexpr int kTokenOrEndExpected = 374;
inline constexpr int kDataOrEndExpected = 375;
inline constexpr int kInsufficientDiskSpace = 376;
inline constexpr int kMessageBaseError = 377;
inline constexpr int kNoConfiguration = 500;
inline constexpr int kConfigurationError = 501;
inline constexpr int kUnknownMacro = 502;
inline constexpr int kIncludeNameMissing = 503;
inline constexpr int kMacroNameMissing = 504;
inline constexpr int kCompiledDamaged = 505;
inline constexpr int kNoMainAddress = 510;
inline constexpr int kInitializationError = 511;
inline constexpr int kProgramNotFound = 512;
inline constexpr int kRunError = 513;
inline constexpr int kCheckTimeNameMissing = 514;
inline constexpr int kDuplicateName = 515;
inline constexpr int kComspecNotSet = 516;
inline constexpr int kInterpreterNotFound = 517;
inline constexpr int kSpawnNotInitialised = 600;
inline constexpr int kSpawnMcbError = 601;
inline constexpr int kSpawnSwapError = 602;
inline constexpr int kSpawnTooLow = 603;
inline constexpr int kSpawnNoSwapSpace = 604;
inline constexpr int kOutOfMemory = 1000;
inline constexpr int kInternalError = 1001;
inline constexpr int kWarnNoSystemList = 2000;
inline constexpr int kWarnNoTemplate = 2001;
inline constexpr int kWarnBlockNotFound = 2002;
inline constexpr int kWarnNodelistInit = 2003;
inline constexpr int kWarnNoNodelist = 2004;

// The text of an error code from the error table, or "Unknown Error : " with
// the code and one blank.
std::string ErrorText(int code);

}  // namespace pelmar
