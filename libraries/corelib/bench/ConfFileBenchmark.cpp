// Loading scheduler configurations: one large file beside a plain pass over its bytes, the same text
// from memory, and the same amount of text in a directory of files; saving the large one.
#include "ConfFile.h"

#include "TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

std::string schedulerText(std::size_t size, unsigned int firstJob = 0) {
    std::string text = "root\n{\n\tscheduler\n\t{\n\t\tjobs\n\t\t{\n";
    for (unsigned int job = firstJob; text.size() < size; ++job) {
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

// Written once and removed when the program ends; just written, so they are in the page cache.
class SampleFiles {
    TemporaryDirectory directory;

public:
    static const SampleFiles& get() {
        static const SampleFiles files;
        return files;
    }

    // One large file.
    const std::string path = directory / "jobs.oconf";
    std::size_t size = 0;
    // A scheduler directory of the same size in files of about 100 KB.
    std::vector<std::string> series;
    std::size_t seriesSize = 0;

private:
    static constexpr std::size_t SeriesFileSize = 100 * 1024;

    SampleFiles() {
        const std::string text = schedulerText(SampleSize);
        size = text.size();
        std::ofstream(path, std::ios::binary) << text;
        for (unsigned int index = 0; seriesSize < SampleSize; ++index) {
            const std::string part = schedulerText(SeriesFileSize, index * 1000);
            series.push_back(directory / ("jobs-" + std::to_string(index) + ".oconf"));
            std::ofstream(series.back(), std::ios::binary) << part;
            seriesSize += part.size();
        }
    }
};

// What the scanner does for each file: a fresh ConfFile, loadFile, the tree released.
void loadFile(benchmark::State& state) {
    const SampleFiles& sample = SampleFiles::get();
    const unsigned long long nodes = countNodes(*ConfFile().loadFile(sample.path));
    for (auto _ : state) {
        SmartPointer<ConfNode> root = ConfFile().loadFile(sample.path);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * sample.size));
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["bytes_per_node"] = static_cast<double>(sample.size) / static_cast<double>(nodes);
}

// The floor the loader is measured against: every byte of the large file taken once through stdio,
// as a program that only reads the text would. Its rate, set beside loadFile's, is the loader's cost
// as a multiple of reading the bytes.
void readBytes(benchmark::State& state) {
    const SampleFiles& sample = SampleFiles::get();
    for (auto _ : state) {
        std::FILE* file = std::fopen(sample.path.c_str(), "rb");
        if (file == nullptr) {
            state.SkipWithError("cannot open the sample file");
            return;
        }
        unsigned long long lineFeeds = 0;
        for (int byte = getc_unlocked(file); byte != EOF; byte = getc_unlocked(file)) {
            lineFeeds += byte == '\n' ? 1 : 0;
        }
        std::fclose(file);
        benchmark::DoNotOptimize(lineFeeds);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * sample.size));
}

// The same file's bytes already in memory: the loader without the file. The text outlives the
// trees here, so the allocator serves them differently than in loadFile, where the text goes first.
void loadText(benchmark::State& state) {
    const SampleFiles& sample = SampleFiles::get();
    std::ifstream file(sample.path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        SmartPointer<ConfNode> root = ConfFile().loadText(text, sample.path);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}

// The same amount of text as a scanner meets it in a scheduler directory: many files of moderate
// size, each tree released before the next file is loaded.
void loadFileSeries(benchmark::State& state) {
    const SampleFiles& sample = SampleFiles::get();
    for (auto _ : state) {
        for (const std::string& path : sample.series) {
            SmartPointer<ConfNode> root = ConfFile().loadFile(path);
            benchmark::DoNotOptimize(root.get());
        }
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * sample.seriesSize));
    state.counters["files"] = static_cast<double>(sample.series.size());
}

// Saving the tree of the large file over it again, as `oconf set` does after its edit.
void saveFile(benchmark::State& state) {
    const SampleFiles& sample = SampleFiles::get();
    const SmartPointer<ConfNode> root = ConfFile().loadFile(sample.path);
    const std::string path = sample.path + ".saved";
    for (auto _ : state) {
        ConfFile().saveFile(path, root);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * sample.size));
}

// The text of that tree alone, without the file system.
void renderText(benchmark::State& state) {
    const SampleFiles& sample = SampleFiles::get();
    const SmartPointer<ConfNode> root = ConfFile().loadFile(sample.path);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConfFile::toText(*root));
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * sample.size));
}

BENCHMARK(readBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(loadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(loadText)->Unit(benchmark::kMillisecond);
BENCHMARK(loadFileSeries)->Unit(benchmark::kMillisecond);
BENCHMARK(saveFile)->Unit(benchmark::kMillisecond);
BENCHMARK(renderText)->Unit(benchmark::kMillisecond);

} // namespace
