// Loading a large scheduler configuration: the reader, the tree it builds and the copy loadFile makes.
#include "ConfFile.h"

#include "TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::SmartPointer;

constexpr std::size_t SampleSize = 20 * 1024 * 1024;

// One poller job as the scheduler writes it: attribute lines, typed value nodes and a long
// argument string; about one node per 80 bytes.
void appendJob(std::string& text, unsigned int job) {
    char block[2048];
    std::snprintf(
        block, sizeof block,
        "\t\t\tpoll:Product%05u\n\t\t\t{\n"
        "\t\t\t\tenabled=yes\n\t\t\t\towner=operations team %u\n\t\t\t\tcreated=2024-03-%02u\n"
        "\t\t\t\toperations\n\t\t\t\t{\n"
        "\t\t\t\t\tcommand\n\t\t\t\t\t{\n\t\t\t\t\t\ttype=file\n"
        "\t\t\t\t\t\tvalue=/opt/ardeno/bin/collector\n\t\t\t\t\t}\n"
        "\t\t\t\t\targuments\n\t\t\t\t\t{\n\t\t\t\t\t\ttype=string\n"
        "\t\t\t\t\t\tvalue=--collector PollCollector*.data --interval %u --retries 3 "
        "--attributes \"source=H%06u;product=Product%05u;site=site-%u;mode=central\" "
        "--log /var/opt/ardeno/log/poll-%05u.log\n\t\t\t\t\t}\n"
        "\t\t\t\t\ttimeout\n\t\t\t\t\t{\n\t\t\t\t\t\ttype=timespan\n\t\t\t\t\t\tvalue=PT%uM\n\t\t\t\t\t}\n"
        "\t\t\t\t}\n"
        "\t\t\t\tschedule\n\t\t\t\t{\n"
        "\t\t\t\t\tstart\n\t\t\t\t\t{\n\t\t\t\t\t\ttype=datetime\n"
        "\t\t\t\t\t\tvalue=2024-03-05T%02u:%02u:00.000Z\n\t\t\t\t\t}\n"
        "\t\t\t\t\tevery\n\t\t\t\t\t{\n\t\t\t\t\t\ttype=uint\n\t\t\t\t\t\tvalue=%u\n\t\t\t\t\t}\n"
        "\t\t\t\t\tdays\n\t\t\t\t\t{\n\t\t\t\t\t\ttype=list\n\t\t\t\t\t\tseparator=,\n"
        "\t\t\t\t\t\tmon,tue,wed,thu,fri,\n\t\t\t\t\t}\n"
        "\t\t\t\t}\n"
        "\t\t\t\tactive\n\t\t\t\t{\n\t\t\t\t\ttype=bool\n\t\t\t\t\tvalue=true\n\t\t\t\t}\n"
        "\t\t\t}\n",
        job, job % 17, job % 28 + 1, 60 + job % 600, job, job, job % 9, job, job % 50 + 1, job % 24, job % 60,
        300 + job % 3600);
    text += block;
}

std::string schedulerText(std::size_t size) {
    std::string text = "root\n{\n\tscheduler\n\t{\n\t\tjobs\n\t\t{\n";
    for (unsigned int job = 0; text.size() < size; ++job) {
        appendJob(text, job);
    }
    return text + "\t\t}\n\t}\n}\n";
}

unsigned long long countNodes(const ConfNode& node) {
    unsigned long long count = 1;
    for (const auto& entry : node.children) {
        count += countNodes(*entry.second);
    }
    return count;
}

// Written once and removed when the program ends; just written, so it is in the page cache.
class SampleFile {
    TemporaryDirectory directory;

public:
    static const SampleFile& get() {
        static const SampleFile file;
        return file;
    }

    const std::string path = directory / "jobs.oconf";
    const std::string text = schedulerText(SampleSize);
    const std::size_t size = text.size();

private:
    SampleFile() { std::ofstream(path, std::ios::binary) << text; }
};

// What the scanner does for each file: a fresh ConfFile, loadFile, the tree released.
void loadFile(benchmark::State& state) {
    const SampleFile& sample = SampleFile::get();
    const unsigned long long nodes = countNodes(*ConfFile().loadFile(sample.path));
    for (auto _ : state) {
        SmartPointer<ConfNode> root = ConfFile().loadFile(sample.path);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * sample.size));
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["bytes_per_node"] = static_cast<double>(sample.size) / static_cast<double>(nodes);
}

// The reader alone, without the copy.
void loadFileIntoMemory(benchmark::State& state) {
    const SampleFile& sample = SampleFile::get();
    for (auto _ : state) {
        ConfFile file;
        file.loadFileIntoMemory(sample.path);
        benchmark::DoNotOptimize(file.root.get());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * sample.size));
}

BENCHMARK(loadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(loadFileIntoMemory)->Unit(benchmark::kMillisecond);

} // namespace
