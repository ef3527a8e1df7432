#include "services/services.h"

#include <iterator>

#include "base/ascii.h"

namespace pelmar {

namespace {

struct ErrorEntry {
  int code;
  const char* text;
};

// Every numbered message of the program. Codes below 100 (and a few above)
// are the operating system's, as the platform layer maps them; the rest are
// the program's own. A text ending in " : " expects a detail after it.
constexpr ErrorEntry kErrorTable[] = {
    {1, "Invalid Function Number : "},
    {2, "File not Found : "},
    {3, "Path not Found : "},
    {4, "Too many open Files : "},
    {5, "File Access Denied : "},
    {6, "Invalid File Handle : "},
    {7, "Memory Control Blocks destroyed : "},
    {8, "Not enough memory : "},
    {9, "Invalid Memory Block Address : "},
    {10, "Invalid Environment : "},
    {11, "Invalid Format : "},
    {12, "Invalid File Access Mode : "},
    {13, "Invalid Data : "},
    {15, "Invalid Drive : "},
    {17, "Cannot_Rename_Across Drives : "},
    {18, "Insufficient Disk Space : "},
    {19, "Write on Writeprotected Disk : "},
    {20, "Unknown Unit : "},
    {21, "Drive not ready : "},
    {22, "Unknown command : "},
    {23, "Data CRC Error : "},
    {24, "Bad Request Length : "},
    {25, "Seek Error : "},
    {26, "Unknown Media Type : "},
    {27, "Sector not found : "},
    {28, "Printer out of paper : "},
    {29, "Write fault : "},
    {30, "Read fault : "},
    {31, "General failure : "},
    {32, "Sharing violation : "},
    {33, "Lock violation : "},
    {34, "Invalid disk change : "},
    {35, "FCB unavailable : "},
    {36, "Sharing buffer overflow : "},
    {50, "Network request not supported : "},
    {51, "Remote computer not listening : "},
    {52, "Duplicate name on network : "},
    {53, "Network name not found : "},
    {54, "Network busy : "},
    {55, "Network device no longer exist : "},
    {56, "Netbios command limited : "},
    {57, "Network hardware error : "},
    {58, "Incorrect response from network : "},
    {59, "Unexcpected network error : "},
    {60, "Incompatible remote adapter : "},
    {61, "Print queue full : "},
    {62, "Not enough space for print file : "},
    {63, "Print file was deleted : "},
    {64, "Network name was deleted : "},
    {65, "Access denied : "},
    {66, "Network device type incorrect : "},
    {67, "Network name not found : "},
    {68, "Network name limit exceeded : "},
    {69, "NetBIOS session limit exceeded : "},
    {70, "Temprarily paused : "},
    {71, "Network request not accepted : "},
    {72, "Print or disk redirection is paused : "},
    {80, "File exists : "},
    {82, "Cannot make directory entry : "},
    {84, "Too many redirections : "},
    {85, "Duplicate redirection : "},
    {86, "Invalid password : "},
    {87, "Invalid parameter : "},
    {88, "Network device fault : "},
    {123, "Invalid Name : "},
    {132, "Error in SEEK "},
    {300, "Error In Nodenumber"},
    {323, "Fatal Error when Erasing File : "},
    {327, "Message Header hort - Deleting "},
    {328, "Message Header Write Error : "},
    {329, "Message Nr too High : "},
    {330, "Long Timestamp disabling : "},
    {340, "Internal Error Undefined Method called : "},
    {341, "Path Missing on Statement : "},
    {342, "AreaName Missing on Statement : "},
    {343, "Area Not Defined : "},
    {345, "DataName Missing on Statement : "},
    {346, "Data Not Defined : "},
    {347, "#End# Statement expected for : "},
    {348, "Unexptected End of File : "},
    {349, "Error in FileName : "},
    {350, "Error Initializing Nodeidx : "},
    {351, "There should be 64kByte free Heap to Run "},
    {352, "Unkown or irregular Data Definition "},
    {353, "Unexptected Data : "},
    {354, "Block Not Defined : "},
    {355, "Error in data definition : "},
    {366, "Invalid filename : "},
    {367, "No Temporary Filename available : "},
    {368, "Pktarea Not Defined : "},
    {369, "BINKarea Not Defined : "},
    {370, "Invalid Path "},
    {371, "Error mismatching parameters : "},
    {372, "Nodenumber Missing on Statement : "},
    {373, "Configuration locked : "},
    {374, "Legal Token or #End# Statement expected for : "},
    {375, "Legal Data or #End# Statement expected for : "},
    {376, "Insufficient Diskspace "},
    {377, "Error in MKAREA API : "},
    {500, "No Configuration Found : "},
    {501, "Config Error in or before : "},
    {502, "Unknown Macro in Configuration "},
    {503, "Include Filename missing "},
    {504, "Macro Name missing "},
    {505, "Error in CTX deleted "},
    {510, "No Mainadress Defined : "},
    {511, "Error During Initialization : "},
    {512, "Program Not Found : "},
    {513, "Error During Run "},
    {514, "CheckTime Filename missing "},
    {515, "Duplicate Name in config : "},
    {516, "COMSPEC not set to execute : "},
    {517, "Command Interpreter not found to execute : "},
    {600, "Spawning not initialised : "},
    {601, "MCB Error  : "},
    {602, "Error during Swap : "},
    {603, "The spawn module is too low in memory : "},
    {604, "Couldn't allocate swap space : "},
    {1000, "Out of Memory "},
    {1001, "Internal Error : "},
    {2000, "Warning - No System_List using default : "},
    {2001, "Warning - No Template Definition found : "},
    {2002, "Commandline Parameter not found in Config : "},
    {2003, "Warning Error Initializing Nodelist : "},
    {2004, "Warning No Nodelist : "},
};

}  // namespace

std::string ErrorText(int code) {
  for (const ErrorEntry& e : kErrorTable)
    if (e.code == code) return e.text;
  return "Unknown Error : " + Decimal(code) + " ";
}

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
