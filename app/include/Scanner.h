#pragma once
// Scanner: finds the license poller jobs of a scheduler configuration directory.

#include "ConfNode.h"
#include "SmartPointer.h"

#include <list>
#include <map>
#include <string>

namespace Ardeno {

// Loads every "*.oconf" file of one scheduler directory and turns each license poller job into a
// HandleDef: the product it polls and the centralized-license handle it uses. Files that cannot be
// loaded, and jobs that do not qualify, are passed over silently; lack of memory, in whatever form
// the libraries report it, ends the run as std::bad_alloc. The scanner prints and logs nothing.
// Single-threaded: one scanner, one run, on the application's thread.
class Scanner {
public:
    struct HandleDef {
        std::string product;
        std::string handle;
    };

    // Job name -> argument string, in byte-wise order of the names.
    using JobMap = std::map<std::string, std::string>;

    // Why a job yields a record or not, in the order the rules are applied.
    enum class JobVerdict { Reported, NoArguments, NotAPoller, NoAttributes, NoSource };

    // The rules of getJobs for one job node: its argument text when it is a poller job.
    static JobVerdict selectPoller(const ArdenoCorelib::ConfNode& job, std::string& arguments);
    // The rules of processJob for one poller job: its record when the arguments name a handle.
    static JobVerdict extractHandle(const std::string& jobName, const std::string& arguments,
                                    HandleDef& handleDef);

    Scanner() = default;
    virtual ~Scanner() = default;

    // Chooses schedulerDir: the given directory itself, or the "scheduler" directory of the
    // installation's configuration directory when none is given. False, with errorText set, when
    // there is no such directory.
    bool getConfDir(const std::string& given, std::string& errorText);

    // Appends the records of every "*.oconf" file of schedulerDir, files in byte-wise name order.
    // A directory that cannot be listed throws; a file that cannot be processed is skipped.
    void run();
    // Appends the records of one configuration file.
    void scan(const std::string& path);
    // The tree of one file, independent of the loader that read it.
    ArdenoCorelib::SmartPointer<ArdenoCorelib::ConfNode> loadFile(const std::string& path);
    // The poller jobs below "scheduler.jobs" of one tree.
    JobMap getJobs(ArdenoCorelib::SmartPointer<ArdenoCorelib::ConfNode> root);
    // Appends at most one record for a job.
    void processJob(const std::string& jobName, const std::string& arguments);

    std::string schedulerDir;
    std::list<HandleDef> handleDefs;
};

} // namespace Ardeno
