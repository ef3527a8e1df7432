// The statement codes: every keyword of the configuration language by its
// 16-bit code, the one place a code is written. The codes are stored in the
// compiled configuration, so a code never changes once given. The keyword
// table (keywords.cc) pairs each with its keyword and kind; the frame's
// statement table names each constructor's code by these constants.
#pragma once

#include <cstdint>

namespace pelmar {

// In code order.
inline constexpr std::uint16_t kCodeLogFile = 1;
// ReadCode finds a code through the keyword table and a CodeSet, by value, so gaps in the
// numbering do no harm.
inline constexpr std::uint16_t kCodeMainAddress = 2;
inline constexpr std::uint16_t kCodeTimeZone = 3;
inline constexpr std::uint16_t kCodeBlock = 5;
// The next number, 7, is not free: kRootBlockCode below has it, so no keyword may be given that
// code.
inline constexpr std::uint16_t kCodeSharing = 6;
inline constexpr std::uint16_t kCodeCall = 8;
inline constexpr std::uint16_t kCodeScan = 10;
inline constexpr std::uint16_t kCodeSelectTo = 11;
inline constexpr std::uint16_t kCodeSelectFrom = 12;
inline constexpr std::uint16_t kCodeSelect = 13;
inline constexpr std::uint16_t kCodeSelectRoute = 14;
// The four While codes run in the same order as the four Select codes, each higher by 4: 12 and 16
// are the From pair, 14 and 18 the Route pair.
inline constexpr std::uint16_t kCodeWhileTo = 15;
inline constexpr std::uint16_t kCodeWhileFrom = 16;
inline constexpr std::uint16_t kCodeWhile = 17;
inline constexpr std::uint16_t kCodeWhileRoute = 18;
inline constexpr std::uint16_t kCodeVariable = 20;
inline constexpr std::uint16_t kCodeSetVariable = 21;
inline constexpr std::uint16_t kCodeActiveNodelists = 30;
// Despite the name this is no area statement: IsAreaStatement(50) is false, as it is for the other
// codes below 150.
inline constexpr std::uint16_t kCodeCopyArea = 50;
inline constexpr std::uint16_t kCodeMove = 51;
inline constexpr std::uint16_t kCodeKill = 52;
inline constexpr std::uint16_t kCodeSetAttribute = 54;
inline constexpr std::uint16_t kCodeForward = 55;
inline constexpr std::uint16_t kCodeBounce = 56;
inline constexpr std::uint16_t kCodeAddHeader = 57;
inline constexpr std::uint16_t kCodeCheckPath = 58;
inline constexpr std::uint16_t kCodeCopyGroup = 59;
inline constexpr std::uint16_t kCodeExec = 60;
inline constexpr std::uint16_t kCodeExecOnce = 61;
inline constexpr std::uint16_t kCodePointFrom = 62;
inline constexpr std::uint16_t kCodePointTo = 63;
inline constexpr std::uint16_t kCodeAddIntl = 64;
inline constexpr std::uint16_t kCodeReaddressTo = 65;
inline constexpr std::uint16_t kCodeReaddressFrom = 66;
inline constexpr std::uint16_t kCodeExtLog = 67;
inline constexpr std::uint16_t kCodeCreateReturn = 68;
inline constexpr std::uint16_t kCodeCreateGroup = 69;
inline constexpr std::uint16_t kCodeChangeSubject = 70;
inline constexpr std::uint16_t kCodeTouch = 71;
inline constexpr std::uint16_t kCodeFAttach = 72;
inline constexpr std::uint16_t kCodeCreateMail = 73;
inline constexpr std::uint16_t kCodeChangeFrom = 74;
inline constexpr std::uint16_t kCodeChangeTo = 75;
inline constexpr std::uint16_t kCodeChangeAttr = 76;
inline constexpr std::uint16_t kCodeTossScanFix = 78;
inline constexpr std::uint16_t kCodeIMailFix = 79;
inline constexpr std::uint16_t kCodeCreateForward = 80;
inline constexpr std::uint16_t kCodeLogString = 81;
inline constexpr std::uint16_t kCodeZoneGate = 82;
inline constexpr std::uint16_t kCodeFileMove = 83;
inline constexpr std::uint16_t kCodePacker = 84;
inline constexpr std::uint16_t kCodeCopyAttach = 85;
inline constexpr std::uint16_t kCodeBinkley = 86;
inline constexpr std::uint16_t kCodePackPkt = 87;
inline constexpr std::uint16_t kCodeClearAttribute = 88;
inline constexpr std::uint16_t kCodeReminder = 89;
inline constexpr std::uint16_t kCodeDelTruncAttach = 90;
inline constexpr std::uint16_t kCodeSplit = 91;
inline constexpr std::uint16_t kCodeWriteString = 92;
inline constexpr std::uint16_t kCodeTouchOnce = 93;
inline constexpr std::uint16_t kCodeSetMessageTime = 94;
inline constexpr std::uint16_t kCodeSetEchoOrigin = 95;
inline constexpr std::uint16_t kCodeSetSubject = 96;
inline constexpr std::uint16_t kCodeUuCheck = 97;
inline constexpr std::uint16_t kCodeDoBinkOutbound = 98;
inline constexpr std::uint16_t kCodeMoveBinkMail = 99;
inline constexpr std::uint16_t kCodeChangeFlavour = 100;
inline constexpr std::uint16_t kCodeSetRouting = 101;
inline constexpr std::uint16_t kCodeSetFlavour = 102;
inline constexpr std::uint16_t kCodeChangeDest = 103;
inline constexpr std::uint16_t kCodeSortFlo = 104;
inline constexpr std::uint16_t kCodeCleanOutbound = 105;
inline constexpr std::uint16_t kCodeDeleteLine = 106;
inline constexpr std::uint16_t kCodeAddLine = 107;
inline constexpr std::uint16_t kCodeMoveAttach = 108;
inline constexpr std::uint16_t kCodeMoveTick = 109;
// From here to kCodeMkArea the codes must hold area statements and nothing else, because
// IsAreaStatement tests them as one range.
inline constexpr std::uint16_t kCodeFidoArea = 150;
inline constexpr std::uint16_t kCodePktArea = 151;
inline constexpr std::uint16_t kCodeTextArea = 152;
inline constexpr std::uint16_t kCodeBinkArea = 153;
inline constexpr std::uint16_t kCodeMkArea = 154;
// Stands apart from the range 150 to 154 and is tested by itself. An area statement added at 155
// to 158 would need a change in IsAreaStatement.
inline constexpr std::uint16_t kCodeArea = 159;
// Follows kCodeArea directly but is no area statement, so the area test must not be widened to a
// range that reaches 160.
inline constexpr std::uint16_t kCodeRenumber = 160;
inline constexpr std::uint16_t kCodeTemplatePath = 161;
inline constexpr std::uint16_t kCodeTimestampPath = 162;
inline constexpr std::uint16_t kCodeIncludePath = 163;
inline constexpr std::uint16_t kCodeCopyTick = 164;
inline constexpr std::uint16_t kCodeReload = 165;
inline constexpr std::uint16_t kCodeCheckDomain = 166;
inline constexpr std::uint16_t kCodeCopyFile = 200;
inline constexpr std::uint16_t kCodeMoveFile = 201;
inline constexpr std::uint16_t kCodeAppendFile = 202;
inline constexpr std::uint16_t kCodeKillFile = 203;
// From here on the codes no longer fit in one byte, so the stream needs the full 16 bits of
// Recorder::Word. The codes 500 to 503 lie below the data-list kinds, and IsDataKind answers false
// for them.
inline constexpr std::uint16_t kCodeData = 500;
inline constexpr std::uint16_t kCodeAndGroup = 501;
inline constexpr std::uint16_t kCodeOrGroup = 502;
inline constexpr std::uint16_t kCodeReferData = 503;
// Lower limit of the data-list kinds through kCodeFirstDataKind. Codes from here to
// kCodeLastDataKind are taken as kinds, so no other sort of keyword may be placed among them.
inline constexpr std::uint16_t kCodeAddress = 1000;
inline constexpr std::uint16_t kCodeAddressName = 1001;
inline constexpr std::uint16_t kCodeName = 1002;
inline constexpr std::uint16_t kCodeSystem = 1003;
inline constexpr std::uint16_t kCodeAttribute = 1004;
inline constexpr std::uint16_t kCodePoint = 1005;
inline constexpr std::uint16_t kCodeNodelist = 1006;
inline constexpr std::uint16_t kCodePath = 1007;
inline constexpr std::uint16_t kCodeReaddressList = 1008;
inline constexpr std::uint16_t kCodePasswordName = 1009;
inline constexpr std::uint16_t kCodeAlias = 1010;
inline constexpr std::uint16_t kCodePasswordAddress = 1011;
inline constexpr std::uint16_t kCodeLengthAddress = 1012;
inline constexpr std::uint16_t kCodeStrings = 1013;
inline constexpr std::uint16_t kCodeTimeSlot = 1014;
// The step from 1014 to 1016 is deliberate in the checks: 1015 must stay unused, since IsDataKind
// refuses it by number.
inline constexpr std::uint16_t kCodeDayOfWeek = 1016;
inline constexpr std::uint16_t kCodeEvent = 1017;
inline constexpr std::uint16_t kCodeReaddressName = 1018;
// A data-list kind and not an area statement: IsDataKind(1019) is true, IsAreaStatement(1019) is
// false.
inline constexpr std::uint16_t kCodeFileAreas = 1019;
inline constexpr std::uint16_t kCodeRouting = 1020;
inline constexpr std::uint16_t kCodeAddressPacker = 1021;
inline constexpr std::uint16_t kCodeMacro = 1022;
inline constexpr std::uint16_t kCodeDate = 1023;
inline constexpr std::uint16_t kCodeMessageAge = 1024;
inline constexpr std::uint16_t kCodeDateAddress = 1025;
inline constexpr std::uint16_t kCodeProcessAge = 1026;
inline constexpr std::uint16_t kCodeFiles = 1027;
inline constexpr std::uint16_t kCodeMessageLength = 1028;
inline constexpr std::uint16_t kCodeFdSemaphor = 1029;
inline constexpr std::uint16_t kCodeSubjectAddress = 1030;
inline constexpr std::uint16_t kCodeBinkSemaphor = 1031;
inline constexpr std::uint16_t kCodeAddressAttr = 1032;
inline constexpr std::uint16_t kCodeCondition = 1033;
inline constexpr std::uint16_t kCodeFileAge = 1034;
inline constexpr std::uint16_t kCodeVersion7 = 1035;
inline constexpr std::uint16_t kCodeNodelist4D = 1036;
// Upper limit of the data-list kinds through kCodeLastDataKind.
inline constexpr std::uint16_t kCodeRename = 1037;
// This and kCode4D are parameters, the only two words that ReadDimension accepts. They share the
// keyword table and the code numbers with the statements, so their numbers must stay distinct from
// all others.
inline constexpr std::uint16_t kCode2D = 2000;
inline constexpr std::uint16_t kCode4D = 2001;

// The block that holds the whole configuration; it has no keyword.
inline constexpr std::uint16_t kRootBlockCode = 7;

// The data-list kinds are 1000 to 1037 (there is no kind 1015).
inline constexpr std::uint16_t kCodeFirstDataKind = kCodeAddress;
// Has to move along when a kind is added after kCodeRename. With the limit left at 1037,
// IsDataKind(1038) would stay false although the keyword itself could be read.
inline constexpr std::uint16_t kCodeLastDataKind = kCodeRename;

// True for 1000, 1014, 1016 and 1037; false for 999, 1015 and 1038. The gap is written as a plain
// number because no constant exists for it.
inline bool IsDataKind(std::uint16_t code) {
  return code >= kCodeFirstDataKind && code <= kCodeLastDataKind && code != 1015;
}
// True for 150 to 154 and for 159; false for 155 to 158, which no constant uses, and for 160.
inline bool IsAreaStatement(std::uint16_t code) {
  return (code >= kCodeFidoArea && code <= kCodeMkArea) || code == kCodeArea;
}

}  // namespace pelmar
