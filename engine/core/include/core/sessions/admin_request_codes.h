// The request codes of server administration: the administration port
// answers 850 to 1250; the data port 840, 900, 901, 990, 1090, 1100, 1240,
// 1250 and 1251.
#pragma once

#include <cstdint>

namespace vortaq {

// Numbers the administration operations a session can ask of a server, as 16-bit codes that go
// with the remote methods of TDataSession, such as AddRemoteUser and GetRemoteUpTime. Client and
// server must agree on each value: renumbering one on a single side makes the other take the
// request for something else. A new code also has to stay clear of the session's own requests,
// which lie between 40 and 100.
inline constexpr std::uint16_t REQUEST_MODIFYUSERPASSWORD = 840;
inline constexpr std::uint16_t REQUEST_GETUSERNAMES = 850;
inline constexpr std::uint16_t REQUEST_ADDUSER = 860;
inline constexpr std::uint16_t REQUEST_MODIFYUSER = 870;
inline constexpr std::uint16_t REQUEST_DELETEUSER = 880;
inline constexpr std::uint16_t REQUEST_GETUSER = 890;
inline constexpr std::uint16_t REQUEST_GETDBNAMES = 900;
// From here to 991 a procedure code is its database counterpart plus one: 910 adds a database, 911
// a procedure.
inline constexpr std::uint16_t REQUEST_GETPROCNAMES = 901;
inline constexpr std::uint16_t REQUEST_ADDDB = 910;
inline constexpr std::uint16_t REQUEST_ADDPROC = 911;
inline constexpr std::uint16_t REQUEST_MODIFYDB = 920;
inline constexpr std::uint16_t REQUEST_MODIFYPROC = 921;
inline constexpr std::uint16_t REQUEST_DELETEDB = 930;
inline constexpr std::uint16_t REQUEST_DELETEPROC = 931;
inline constexpr std::uint16_t REQUEST_GETDB = 940;
inline constexpr std::uint16_t REQUEST_GETPROC = 941;
inline constexpr std::uint16_t REQUEST_GETDBUSERNAMES = 950;
inline constexpr std::uint16_t REQUEST_GETPROCUSERNAMES = 951;
inline constexpr std::uint16_t REQUEST_ADDDBUSER = 960;
inline constexpr std::uint16_t REQUEST_ADDPROCUSER = 961;
inline constexpr std::uint16_t REQUEST_MODIFYDBUSER = 970;
inline constexpr std::uint16_t REQUEST_MODIFYPROCUSER = 971;
inline constexpr std::uint16_t REQUEST_DELETEDBUSER = 980;
inline constexpr std::uint16_t REQUEST_DELETEPROCUSER = 981;
// The data port answers this one too, so users can read their own rights there; its procedure twin
// 991 is left to the administration port.
inline constexpr std::uint16_t REQUEST_GETDBUSER = 990;
inline constexpr std::uint16_t REQUEST_GETPROCUSER = 991;
inline constexpr std::uint16_t REQUEST_GETEVENTNAMES = 1000;
inline constexpr std::uint16_t REQUEST_ADDEVENT = 1010;
inline constexpr std::uint16_t REQUEST_MODIFYEVENT = 1020;
inline constexpr std::uint16_t REQUEST_DELETEEVENT = 1030;
inline constexpr std::uint16_t REQUEST_GETEVENT = 1040;
inline constexpr std::uint16_t REQUEST_MODIFYCONFIG = 1050;
inline constexpr std::uint16_t REQUEST_GETCONFIG = 1060;
inline constexpr std::uint16_t REQUEST_GETLOGCOUNT = 1070;
inline constexpr std::uint16_t REQUEST_GETLOGRECORD = 1080;
inline constexpr std::uint16_t REQUEST_GETSERVERNAME = 1090;
inline constexpr std::uint16_t REQUEST_GETSERVERDESC = 1100;
// Absent from the data port's codes, so a stopped data port is started again through the
// administration port.
inline constexpr std::uint16_t REQUEST_STARTSERVER = 1110;
inline constexpr std::uint16_t REQUEST_STOPSERVER = 1120;
inline constexpr std::uint16_t REQUEST_GETUPTIME = 1130;
inline constexpr std::uint16_t REQUEST_GETMEMORYUSAGE = 1140;
inline constexpr std::uint16_t REQUEST_GETMAINPORT = 1150;
inline constexpr std::uint16_t REQUEST_GETADMINPORT = 1160;
inline constexpr std::uint16_t REQUEST_GETMAINADDRESS = 1170;
// Here the extra one marks no procedure: the thread cache size follows its port's address, 1170
// then 1171, and likewise 1180 then 1181.
inline constexpr std::uint16_t REQUEST_GETMAINTHREADCACHESIZE = 1171;
inline constexpr std::uint16_t REQUEST_GETADMINADDRESS = 1180;
inline constexpr std::uint16_t REQUEST_GETADMINTHREADCACHESIZE = 1181;
inline constexpr std::uint16_t REQUEST_GETSESSIONS = 1190;
inline constexpr std::uint16_t REQUEST_GETCONNECTEDSESSIONS = 1200;
// Picks a session by number, while 1220 and 1230 go by session ID; the two values must not be
// swapped.
inline constexpr std::uint16_t REQUEST_GETSESSIONINFO = 1210;
inline constexpr std::uint16_t REQUEST_DISCONNECTSESSION = 1220;
inline constexpr std::uint16_t REQUEST_REMOVESESSION = 1230;
inline constexpr std::uint16_t REQUEST_GETDATETIME = 1240;
inline constexpr std::uint16_t REQUEST_GETUTCDATETIME = 1250;

}  // namespace vortaq
