#pragma once
// SystemBase: answers the "system" messages with installation-local keys and system values.

#include "Exception.h"
#include "ImsAgent.h"
#include "SystemQueryParam.h"

#include <string>

namespace ArdenoCorelib {

// The answering side of the configuration agent's "system" messages: ("system", "query") and
// ("system", "set") with a SystemQueryParam. Local keys (types 21 to 25) are read from and
// written to the file registry; system values (type 20) come from the system tools. Every
// outcome is a status in the parameter, never an exception. It also carries the installation
// discovery (registerApp), which works out the application's type and directories once.
//
// One system base per process, owned by the application frame; it answers from construction
// until its destructor removes its two hooks. Answers run on the sender's thread; the class has
// no lock of its own. The key table and the discovery results are set up on first use without a
// lock, so that first use must come before other threads query the system base.
class SystemBase : public ImsAgent {
public:
    ARDENO_EXCEPTION(SystemBase_FailedToSetIMSHook);

    struct AppInfoDef {
        std::string exeDir;
        std::string exeName;
        // "Client", "Server" or empty.
        std::string appType;
        std::string installDir;
        std::string confDir;
    };

    // The system base most recently constructed, null once it is gone.
    static SystemBase* Self;
    static bool UseFileRegistry;
    static AppInfoDef AppInfo;

    // Joins the default message system and hooks its two messages; throws
    // SystemBase_FailedToSetIMSHook when that fails.
    SystemBase();
    ~SystemBase() override;

    MessageHandleCode handleMessage(const ImsMessage& message) override;
    MessageHandleCode hookMessage(unsigned long long hookId, const ImsMessage& message) override;
    MessageHandleCode query(const ImsMessage& message);
    MessageHandleCode set(const ImsMessage& message);

    MessageHandleCode queryLocalConf(SystemQueryParam& param);
    MessageHandleCode setLocalConf(SystemQueryParam& param);
    MessageHandleCode queryLocalConfFileReg(SystemQueryParam& param);
    MessageHandleCode setLocalConfFileReg(SystemQueryParam& param);
    MessageHandleCode querySystem(SystemQueryParam& param);
    // Cuts an argument after the first "." off the key and returns the key's number in the table
    // of system values, 0 for a key that is not in it.
    int mapSysKey(std::string& key, std::string& argument);

    static void useFileRegistry();

    // Installation discovery, done once per process; each step fills only fields still empty.
    static void registerApp();
    static void registerApp(const std::string& exePath, const std::string& appType);
    static std::string getSysInstallDir();
    static std::string getSysConfDir();
    static std::string getEnvAppType();
    static std::string getEnvInstallDir();
    static std::string getEnvConfDir();
    static void getArdenoExeFromEnv();
    static std::string searchPathForConfDir(const std::string& start);

    unsigned long long queryHookId = 0;
    unsigned long long setHookId = 0;
};

} // namespace ArdenoCorelib
