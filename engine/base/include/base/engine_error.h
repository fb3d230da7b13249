// The engine's error vocabulary and its one exception.
//
// Every engine failure is raised as EVORTAQEngineError carrying a 16-bit code,
// the names its message needs, the line and column of a filter or SQL error
// and the operating-system and socket numbers pending at the raise. The
// message of each code is fixed English text; the exception's text is
// "VORTAQ Engine Error # <code> <message>". A remote client raises the same
// code and names that the server sent, so the names travel, not the text.
// The exception is a database error (base/exception.h).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "base/exception.h"

namespace vortaq {

inline constexpr std::uint16_t VORTAQ_NONE = 0;
inline constexpr std::uint16_t VORTAQ_BOF = 8705;
inline constexpr std::uint16_t VORTAQ_EOF = 8706;
inline constexpr std::uint16_t VORTAQ_KEYORRECDELETED = 8708;
inline constexpr std::uint16_t VORTAQ_NOCURRREC = 8709;
inline constexpr std::uint16_t VORTAQ_RECNOTFOUND = 8710;
inline constexpr std::uint16_t VORTAQ_ENDOFBLOB = 8711;
inline constexpr std::uint16_t VORTAQ_HEADERCORRUPT = 8961;
inline constexpr std::uint16_t VORTAQ_FILECORRUPT = 8962;
inline constexpr std::uint16_t VORTAQ_MEMOCORRUPT = 8963;
inline constexpr std::uint16_t VORTAQ_INDEXCORRUPT = 8965;
inline constexpr std::uint16_t VORTAQ_READERR = 9217;
inline constexpr std::uint16_t VORTAQ_WRITEERR = 9218;
inline constexpr std::uint16_t VORTAQ_RECTOOBIG = 9477;
inline constexpr std::uint16_t VORTAQ_TABLEFULL = 9479;
inline constexpr std::uint16_t VORTAQ_DATABASEFULL = 9480;
inline constexpr std::uint16_t VORTAQ_INTERNALLIMIT = 9482;
inline constexpr std::uint16_t VORTAQ_INDEXLIMIT = 9487;
inline constexpr std::uint16_t VORTAQ_FLDLIMIT = 9492;
inline constexpr std::uint16_t VORTAQ_OPENBLOBLIMIT = 9494;
inline constexpr std::uint16_t VORTAQ_BLOBLIMIT = 9498;
inline constexpr std::uint16_t VORTAQ_KEYVIOL = 9729;
inline constexpr std::uint16_t VORTAQ_MINVALERR = 9730;
inline constexpr std::uint16_t VORTAQ_MAXVALERR = 9731;
inline constexpr std::uint16_t VORTAQ_REQDERR = 9732;
inline constexpr std::uint16_t VORTAQ_OUTOFRANGE = 9985;
inline constexpr std::uint16_t VORTAQ_PRIMARYKEYREDEFINE = 9993;
inline constexpr std::uint16_t VORTAQ_INVALIDBLOBOFFSET = 9998;
inline constexpr std::uint16_t VORTAQ_INVALIDFLDTYPE = 10000;
inline constexpr std::uint16_t VORTAQ_INVALIDVCHKSTRUCT = 10006;
inline constexpr std::uint16_t VORTAQ_INDEXNAMEREQUIRED = 10010;
inline constexpr std::uint16_t VORTAQ_INVALIDPASSWORD = 10015;
inline constexpr std::uint16_t VORTAQ_INVALIDINDEXNAME = 10022;
inline constexpr std::uint16_t VORTAQ_INVALIDIDXDESC = 10023;
inline constexpr std::uint16_t VORTAQ_INVALIDKEY = 10026;
inline constexpr std::uint16_t VORTAQ_INDEXEXISTS = 10027;
inline constexpr std::uint16_t VORTAQ_INVALIDBLOBLEN = 10029;
inline constexpr std::uint16_t VORTAQ_INVALIDBLOBHANDLE = 10030;
inline constexpr std::uint16_t VORTAQ_TABLEOPEN = 10031;
inline constexpr std::uint16_t VORTAQ_INVALIDFIELDNAME = 10038;
inline constexpr std::uint16_t VORTAQ_NOSUCHFILTER = 10050;
inline constexpr std::uint16_t VORTAQ_INVALIDFILTER = 10051;
inline constexpr std::uint16_t VORTAQ_LOCKREADLOCK = 10221;
inline constexpr std::uint16_t VORTAQ_LOCKREADUNLOCK = 10222;
inline constexpr std::uint16_t VORTAQ_LOCKWRITELOCK = 10223;
inline constexpr std::uint16_t VORTAQ_LOCKWRITEUNLOCK = 10224;
inline constexpr std::uint16_t VORTAQ_READLOCK = 10225;
inline constexpr std::uint16_t VORTAQ_READUNLOCK = 10226;
inline constexpr std::uint16_t VORTAQ_WRITELOCK = 10227;
inline constexpr std::uint16_t VORTAQ_WRITEUNLOCK = 10228;
inline constexpr std::uint16_t VORTAQ_TRANSLOCK = 10229;
inline constexpr std::uint16_t VORTAQ_TRANSUNLOCK = 10230;
inline constexpr std::uint16_t VORTAQ_LOCKED = 10241;
inline constexpr std::uint16_t VORTAQ_UNLOCKFAILED = 10242;
inline constexpr std::uint16_t VORTAQ_NEEDEXCLACCESS = 10253;
inline constexpr std::uint16_t VORTAQ_RECLOCKFAILED = 10258;
inline constexpr std::uint16_t VORTAQ_NOTSUFFTABLERIGHTS = 10498;
inline constexpr std::uint16_t VORTAQ_NOTABLOB = 10753;
inline constexpr std::uint16_t VORTAQ_OSENOENT = 11010;
inline constexpr std::uint16_t VORTAQ_OSEMFILE = 11012;
inline constexpr std::uint16_t VORTAQ_OSEACCES = 11013;
inline constexpr std::uint16_t VORTAQ_OSEBADF = 11014;
inline constexpr std::uint16_t VORTAQ_OSENOMEM = 11016;
inline constexpr std::uint16_t VORTAQ_OSENODEV = 11023;
inline constexpr std::uint16_t VORTAQ_OSENOTSAM = 11025;
inline constexpr std::uint16_t VORTAQ_OSUNKNOWN = 11047;
inline constexpr std::uint16_t VORTAQ_REMOTECOMMLOST = 11276;
inline constexpr std::uint16_t VORTAQ_REMOTEENCRYPTREQ = 11277;
inline constexpr std::uint16_t VORTAQ_REMOTEUNKNOWN = 11279;
inline constexpr std::uint16_t VORTAQ_REMOTECONNECT = 11280;
inline constexpr std::uint16_t VORTAQ_REMOTENOLOGIN = 11281;
inline constexpr std::uint16_t VORTAQ_REMOTEMAXCONNECT = 11282;
inline constexpr std::uint16_t VORTAQ_REMOTEADDRESSBLOCK = 11283;
inline constexpr std::uint16_t VORTAQ_REMOTECALLBACK = 11284;
inline constexpr std::uint16_t VORTAQ_REMOTECALLBACKERR = 11285;
inline constexpr std::uint16_t VORTAQ_REMOTEVERSION = 11286;
inline constexpr std::uint16_t VORTAQ_REMOTEINVLOGIN = 11287;
inline constexpr std::uint16_t VORTAQ_REMOTENOTAUTH = 11288;
inline constexpr std::uint16_t VORTAQ_REMOTENOTADMIN = 11289;
inline constexpr std::uint16_t VORTAQ_REMOTEINVUSER = 11290;
inline constexpr std::uint16_t VORTAQ_REMOTENOUSER = 11291;
inline constexpr std::uint16_t VORTAQ_REMOTEDUPUSER = 11292;
inline constexpr std::uint16_t VORTAQ_REMOTEINVDB = 11293;
inline constexpr std::uint16_t VORTAQ_REMOTENODB = 11294;
inline constexpr std::uint16_t VORTAQ_REMOTEDUPDB = 11295;
inline constexpr std::uint16_t VORTAQ_REMOTEINVDBUSER = 11296;
inline constexpr std::uint16_t VORTAQ_REMOTENODBUSER = 11297;
inline constexpr std::uint16_t VORTAQ_REMOTEDUPDBUSER = 11298;
inline constexpr std::uint16_t VORTAQ_REMOTEINVREQUEST = 11308;
inline constexpr std::uint16_t VORTAQ_IMPORTERROR = 11309;
inline constexpr std::uint16_t VORTAQ_EXPORTERROR = 11310;
inline constexpr std::uint16_t VORTAQ_LOADSTREAMERROR = 11312;
inline constexpr std::uint16_t VORTAQ_SAVESTREAMERROR = 11313;
inline constexpr std::uint16_t VORTAQ_TRIGGERERROR = 11314;
// The server rolled back a transaction the client still counts on, or no
// longer knew the session and the client logged in again as a new one.
inline constexpr std::uint16_t VORTAQ_REMOTEWORKLOST = 11315;
// A log-in refused without comparing anything: the user (or the whole
// address) failed too often from that address lately. The message item
// carries the seconds the lock-out still lasts.
inline constexpr std::uint16_t VORTAQ_REMOTELOGINLOCKED = 11316;
// An administration request that would leave the server without any user
// holding administrator rights.
inline constexpr std::uint16_t VORTAQ_REMOTELASTADMIN = 11317;
inline constexpr std::uint16_t VORTAQ_SQLPARSE = 11949;
inline constexpr std::uint16_t VORTAQ_SQLEXEC = 11950;
inline constexpr std::uint16_t VORTAQ_OLDVERSION = 12035;
inline constexpr std::uint16_t VORTAQ_BADSIGNATURE = 12036;
inline constexpr std::uint16_t VORTAQ_SEARCHCOLREQD = 12292;
inline constexpr std::uint16_t VORTAQ_TABLEEXISTS = 13060;
inline constexpr std::uint16_t VORTAQ_COMPRESS = 15001;
inline constexpr std::uint16_t VORTAQ_UNCOMPRESS = 15002;
inline constexpr std::uint16_t VORTAQ_CANNOTLOADLDDRV = 15878;

// The names and numbers that describe one failure; empty texts and zero
// numbers where they do not apply.
struct TErrorNames {
  std::string RemoteName;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string Message;
  std::string ProcedureName;
  std::string EventName;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

class EVORTAQEngineError : public EDatabaseError {
 public:
  EVORTAQEngineError(std::uint16_t code, TErrorNames names, std::int32_t osErrorNumber,
                     std::int32_t socketErrorNumber);

  std::uint16_t ErrorCode() const { return code_; }
  const TErrorNames& Names() const { return names_; }
  const std::string& RemoteName() const { return names_.RemoteName; }
  const std::string& UserName() const { return names_.UserName; }
  const std::string& DatabaseName() const { return names_.DatabaseName; }
  const std::string& TableName() const { return names_.TableName; }
  const std::string& FieldName() const { return names_.FieldName; }
  const std::string& IndexName() const { return names_.IndexName; }
  const std::string& ErrorMessage() const { return names_.Message; }
  const std::string& ProcedureName() const { return names_.ProcedureName; }
  const std::string& EventName() const { return names_.EventName; }
  std::int32_t Line() const { return names_.Line; }
  std::int32_t Column() const { return names_.Column; }
  std::int32_t OSErrorNumber() const { return osErrorNumber_; }
  std::int32_t SocketErrorNumber() const { return socketErrorNumber_; }

 private:
  std::uint16_t code_;
  TErrorNames names_;
  std::int32_t osErrorNumber_;
  std::int32_t socketErrorNumber_;
};

// The message of a code with its placeholders filled, cut to 254 characters.
// A code without an entry gives "An unknown error occurred".
std::string GetErrorString(std::uint16_t code, const TErrorNames& names,
                           std::int32_t osErrorNumber = 0);

// The constant name of a code ("VORTAQ_KEYVIOL"), or the empty text.
std::string TranslateErrorConstant(std::uint16_t code);

// The number that the calling thread's next raise records as the
// operating-system (socket) error; a raise takes them over and sets them
// back to 0. Each thread has its own pair, so threads that fail at once
// never take each other's numbers.
void SetPendingOSErrorNumber(std::int32_t number);
void SetPendingSocketErrorNumber(std::int32_t number);
std::int32_t PendingOSErrorNumber();
std::int32_t PendingSocketErrorNumber();

// Raises the engine exception with the calling thread's pending numbers;
// never returns.
[[noreturn]] void RaiseError(std::uint16_t code, const TErrorNames& names = {});

// The code of an engine exception; 11047 for any other exception.
std::uint16_t ConvertExceptionToCode(const std::exception& e);

}  // namespace vortaq
