// SchedulerFixture: writes scheduler configuration files for the tool's tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// One job of a scheduler file: its name and the text of its "operations.arguments" node.
struct FixtureJob {
    std::string name;
    std::string arguments;
};

// A configuration file whose "scheduler.jobs" node holds the jobs in the order given.
inline std::string schedulerFileText(const std::vector<FixtureJob>& jobs) {
    std::string text = "root\n{\n\tscheduler\n\t{\n\t\tjobs\n\t\t{\n";
    for (const FixtureJob& job : jobs) {
        text += "\t\t\t" + job.name +
                "\n\t\t\t{\n\t\t\t\toperations\n\t\t\t\t{\n\t\t\t\t\targuments\n\t\t\t\t\t{\n";
        text += "\t\t\t\t\t\ttype=string\n\t\t\t\t\t\tvalue=" + job.arguments + "\n";
        text += "\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n";
    }
    return text + "\t\t}\n\t}\n}\n";
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void writeSchedulerFile(const std::string& path, const std::vector<FixtureJob>& jobs) {
    writeFile(path, schedulerFileText(jobs));
}

// The argument text of a poller job that names the given attributes.
inline std::string pollerArguments(const std::string& attributes) {
    return "--input /var/data/PollCollector*.data --attributes \"" + attributes + "\"";
}
