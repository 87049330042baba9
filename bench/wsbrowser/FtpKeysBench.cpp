// The keys of 500 DICOM files on an FTP server (pyftpdlib on 127.0.0.1,
// explicit TLS): the file-tree archive's listing with keys read (LIST, then
// a byte range of at most 11 132 bytes per file over its one connection),
// beside curl fetching the same listing and the same ranges over one
// connection in the same run (goal: at most 1.5 times curl).
//
//   build/bin/wsbrowser_ftp_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "FtpServerFixture.h"
#include "dicom_files/DicomFixtures.h"
#include "dicom_peers/PeerProcess.h"
#include "testing/TempFolder.h"
#include "ws/sources/DICOMFTP.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 500;

struct Fixture {
    testing_support::TempFolder temp{"wsftp-bench"};
    ftp_test::FtpServer server{temp};
    ws::DICOMFTP archive;
    fs::path netrc;
    bool ready = false;

    Fixture() {
        fixtures::ImageFields fields;
        const fs::path first = server.Root() / "image0.dcm";
        if (!fixtures::WriteImage(first, fields)) return;
        for (int i = 1; i < kFiles; ++i)
            fs::copy_file(first, server.Root() / ("image" + std::to_string(i) + ".dcm"));
        if (!server.Start()) return;
        archive.CertificateFile = server.Cert();
        if (!archive.Connect(server.Host(), "reader", ftp_test::kPassword, "bench", false)) return;
        // curl takes the login from a private file, not its command line.
        netrc = temp / "netrc";
        std::ofstream(netrc) << "machine 127.0.0.1 login reader password " << ftp_test::kPassword << "\n";
        ::chmod(netrc.c_str(), 0600);
        ready = true;
    }
};

Fixture& Shared() {
    static Fixture* fixture = new Fixture;
    return *fixture;
}

void ArchiveListsWithKeys(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("no FTP server");
        return;
    }
    ws::DICOMFTP::FilterDICOMFiles = true;
    for (auto _ : state) {
        int n = f.archive.ListFolder(nullptr, f.archive.CurrentFolder());
        if (n != kFiles || !f.archive.Listing[0].GetField(ws::rec::PatID) ||
            std::string(f.archive.Listing[0].GetField(ws::rec::PatID)) != "P1")
            state.SkipWithError("keys not read");
    }
    ws::DICOMFTP::FilterDICOMFiles = false;
}

void CurlFetchesTheSameRanges(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) {
        state.SkipWithError("no FTP server");
        return;
    }
    const std::string base = "ftp://" + f.server.Host() + "/";
    std::vector<std::string> args = {"curl", "--silent", "--show-error", "--ssl-reqd", "--cacert", f.server.Cert(),
                                     "--netrc-file", f.netrc.string(), "--list-only", base, "--output", "/dev/null"};
    for (int i = 0; i < kFiles; ++i) {
        for (const char* option : {"--range", "0-11131"}) args.push_back(option);
        args.push_back(base + "image" + std::to_string(i) + ".dcm");
        args.push_back("--output");
        args.push_back("/dev/null");
    }
    for (auto _ : state) {
        if (dicom_peers::RunTool(args).status != 0) state.SkipWithError("curl failed");
    }
}

}  // namespace

BENCHMARK(ArchiveListsWithKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(CurlFetchesTheSameRanges)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
