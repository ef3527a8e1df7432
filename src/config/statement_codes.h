// Statement codes the rule engine refers to by name (the keyword table has
// them all).
#pragma once

#include <cstdint>

namespace pelmar {

inline constexpr std::uint16_t kCodeLogFile = 1;
inline constexpr std::uint16_t kCodeMainAddress = 2;
inline constexpr std::uint16_t kCodeTimeZone = 3;
inline constexpr std::uint16_t kCodeBlock = 5;
inline constexpr std::uint16_t kCodeSharing = 6;
inline constexpr std::uint16_t kCodeCall = 8;
inline constexpr std::uint16_t kCodeScan = 10;
inline constexpr std::uint16_t kCodeVariable = 20;
inline constexpr std::uint16_t kCodeSetVariable = 21;
inline constexpr std::uint16_t kCodeLogString = 81;
inline constexpr std::uint16_t kCodeBinkley = 86;
inline constexpr std::uint16_t kCodeWriteString = 92;
inline constexpr std::uint16_t kCodeFidoArea = 150;
inline constexpr std::uint16_t kCodePktArea = 151;
inline constexpr std::uint16_t kCodeTextArea = 152;
inline constexpr std::uint16_t kCodeBinkArea = 153;
inline constexpr std::uint16_t kCodeMkArea = 154;
inline constexpr std::uint16_t kCodeArea = 159;
inline constexpr std::uint16_t kCodeTemplatePath = 161;
inline constexpr std::uint16_t kCodeTimestampPath = 162;
inline constexpr std::uint16_t kCodeIncludePath = 163;
inline constexpr std::uint16_t kCodeData = 500;
inline constexpr std::uint16_t kCodeAndGroup = 501;
inline constexpr std::uint16_t kCodeOrGroup = 502;
inline constexpr std::uint16_t kCodeReferData = 503;
inline constexpr std::uint16_t kCodeFirstDataKind = 1000;
inline constexpr std::uint16_t kCodeSystem = 1003;
inline constexpr std::uint16_t kCodeLastDataKind = 1037;
inline constexpr std::uint16_t kCodeAddressPacker = 1021;
inline constexpr std::uint16_t kCodeMacro = 1022;
inline constexpr std::uint16_t kCodeFileAreas = 1019;
inline constexpr std::uint16_t kCode2D = 2000;
inline constexpr std::uint16_t kCode4D = 2001;

inline bool IsDataKind(std::uint16_t code) {
  return code >= kCodeFirstDataKind && code <= kCodeLastDataKind && code != 1015;
}
inline bool IsAreaStatement(std::uint16_t code) {
  return (code >= kCodeFidoArea && code <= kCodeMkArea) || code == kCodeArea;
}

}  // namespace pelmar
