#pragma once
// Scanner: finds the license poller jobs of a scheduler configuration directory.

#include "ConfNode.h"
#include "Exception.h"
#include "HandleIndex.h"
#include "SmartPointer.h"

#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Ardeno {

// Loads every "*.oconf" file of one scheduler directory and turns each license poller job into a
// HandleDef: the product it polls and the centralized-license handle it uses. Files are read by
// their names as listed, and entries that are not regular files are never opened. Files that
// cannot be loaded, other entries, and jobs that do not qualify are passed over without a message;
// lack of memory, in whatever form the libraries report it, ends the run as std::bad_alloc. The
// scanner prints and logs nothing itself, but tells an observer, if one is set, every decision it
// makes in scan order: each job reported (with the record just appended, and whether an earlier
// record has its handle) or passed over (with the rule), each file skipped (with the failure), not
// a regular file, or without jobs. So every view of a scan is built from the same walk, duplicate
// handles included, and every file examined gets at least one step.
// Single-threaded: one scanner, one run, on the application's thread.
class Scanner {
public:
    struct HandleDef {
        std::string product;
        std::string handle;
    };

    // The installation setting that names the configuration directory.
    static constexpr const char* ConfigurationDirKey = "Resources\\ConfigurationDir";

    // Job name -> argument string, in byte-wise order of the names.
    using JobMap = std::map<std::string, std::string>;

    // What the scan did with a job, in the order the rules are applied, or with a whole file: no
    // "scheduler.jobs" node, an empty one, a file that failed to load, an entry that is no file.
    enum class JobVerdict {
        Reported,
        NoArguments,
        NotAPoller,
        NoAttributes,
        NoSource,
        NoJobs,
        EmptyJobs,
        FileSkipped,
        NotRegularFile
    };

    // One decision of the scan. A step about a whole file has an empty job name.
    struct Step {
        const std::string& file;
        const std::string& job;
        JobVerdict verdict;
        const HandleDef* handleDef;              // the record appended, for Reported
        const ArdenoCorelib::Exception* failure; // why the file was skipped, for FileSkipped
        bool duplicate;                          // an earlier record has the same handle, for Reported
    };
    using Observer = std::function<void(const Step&)>;

    // The rules of getJobs for one job node: its argument text when it is a poller job.
    static JobVerdict selectPoller(const ArdenoCorelib::ConfNode& job, std::string& arguments);
    // The rules of processJob for one poller job: its record when the arguments name a handle.
    static JobVerdict extractHandle(const std::string& jobName, const std::string& arguments,
                                    HandleDef& handleDef);

    Scanner() = default;
    // The index of reported handles points into the scanner's own records.
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;
    virtual ~Scanner() = default;

    // Chooses schedulerDir: the given directory itself, or the "scheduler" directory of the
    // installation's configuration directory when none is given. False, with errorText set, when
    // there is no such directory.
    bool getConfDir(const std::string& given, std::string& errorText);
    // Chooses schedulerDir: the directory as named, nothing of the name converted. False, with
    // errorText set as getConfDir sets it, when the name leads to no directory.
    bool useNamedDir(const std::string& dir, std::string& errorText);

    // Tells the observer every step of the runs that follow.
    void observe(Observer stepObserver);
    // Ends the runs that follow before their next file once the condition holds.
    void stopWhen(std::function<bool()> condition);

    // The paths of the "*.oconf" entries of a directory, in byte-wise order of their names: what a
    // run reads. Throws as DirTools::getFiles, also for entries that cannot be examined.
    static std::vector<std::string> listFiles(const std::string& dir);

    // Appends the records of every "*.oconf" file of schedulerDir, files in byte-wise name order.
    // A directory that cannot be listed throws; a file that cannot be processed is skipped.
    void run();
    // Appends the records of one configuration file. Its jobs are told to the observer only once
    // the file has been read whole: first the jobs passed over, in the file's order, then the
    // poller jobs in byte-wise order of their names.
    void scan(const std::string& path);
    // The tree of one listed file, independent of the loader that read it. The path is used as it
    // stands, without the conversion of "\" or variables that a path a user gives goes through;
    // null, without opening it, when the entry is not a regular file.
    static ArdenoCorelib::SmartPointer<ArdenoCorelib::ConfNode> loadFile(const std::string& path);
    // The poller jobs below "scheduler.jobs" of one tree.
    JobMap getJobs(ArdenoCorelib::SmartPointer<ArdenoCorelib::ConfNode> root);
    // Appends at most one record for a job.
    void processJob(const std::string& jobName, const std::string& arguments);

    std::string schedulerDir;
    // Records are only ever appended: the duplicate marks refer to the earlier ones.
    std::list<HandleDef> handleDefs;

private:
    void tell(const std::string& job, JobVerdict verdict, const HandleDef* handleDef = nullptr,
              const ArdenoCorelib::Exception* failure = nullptr, bool duplicate = false) const;

    Observer observer;
    std::function<bool()> stopCondition;
    // The file being scanned, and the jobs getJobs passed over in it.
    std::string currentFile;
    std::vector<std::pair<std::string, JobVerdict>> passedOver;
    // The handles of handleDefs.
    HandleIndex reportedHandles;
};

} // namespace Ardeno
