// Reading byte by byte through File, as the configuration loader does, from plain and gzip files.
#include "File.h"

#include "FileTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace FileTestSupport;

constexpr std::size_t SampleSize = 32 * 1024 * 1024;

// Nested blocks of short attribute lines, the shape of the scheduler's files; compresses well.
std::string configurationText(std::size_t size) {
    std::string text = "root\n{\n\tscheduler\n\t{\n\t\tjobs\n\t\t{\n";
    char block[256];
    for (unsigned int job = 0; text.size() < size; ++job) {
        std::snprintf(block, sizeof block,
                      "\t\t\tjob%u\n\t\t\t{\n\t\t\t\ttype=string\n\t\t\t\tvalue=run at %02u:%02u\n"
                      "\t\t\t\towner=team %u\n\t\t\t}\n",
                      job, job % 24, job % 60, job % 97);
        text += block;
    }
    return text;
}

// The two sample texts, each as a plain file and as an archive made by gzip; made once and
// removed when the program ends. The files were just written, so they are in the page cache.
class SampleFiles {
public:
    static const SampleFiles& get() {
        static const SampleFiles files;
        return files;
    }

    std::string path(const std::string& name) const { return dir / name; }

private:
    SampleFiles() {
        writeBytes(dir / "configuration.txt", configurationText(SampleSize));
        writeBytes(dir / "random.txt", sampleText(SampleSize));
        for (const char* name : {"configuration.txt", "random.txt"}) {
            if (!gzipWithCommand(dir / name, dir / (std::string(name) + ".gz")))
                std::fprintf(stderr, "gzip failed for %s\n", name);
        }
    }

    TemporaryDirectory dir;
};

void readByteByByte(benchmark::State& state, const char* name) {
    const std::string path = SampleFiles::get().path(name);
    unsigned long long bytes = 0;
    for (auto _ : state) {
        ArdenoFilelib::File file(path);
        file.openIn();
        unsigned int checksum = 0;
        while (!file.atEnd()) {
            checksum += static_cast<unsigned char>(file.read());
            ++bytes;
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.SetBytesProcessed(static_cast<long long>(bytes));
}

BENCHMARK_CAPTURE(readByteByByte, plain_configuration, "configuration.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readByteByByte, gzip_configuration, "configuration.txt.gz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readByteByByte, plain_random_text, "random.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readByteByByte, gzip_random_text, "random.txt.gz")->Unit(benchmark::kMillisecond);

} // namespace
