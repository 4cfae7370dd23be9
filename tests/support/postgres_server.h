// A PostgreSQL server of the test's own: a fresh cluster in a temporary directory,
// listening on a Unix socket there only (no TCP port), stopped and removed at the
// end. As root the server runs as the system's postgres user, which PostgreSQL
// requires; the directory is then given to it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace kestrane::testing {

class PostgresServer {
public:
    PostgresServer() {
        const std::filesystem::path bin = "/usr/lib/postgresql/15/bin";
        if (!std::filesystem::exists(bin / "initdb")) return;
        const std::filesystem::path root = dir_.Path() / "pg";
        std::filesystem::create_directories(root);
        std::string as;
        if (geteuid() == 0) {
            ::chmod(dir_.Path().c_str(), 0711);
            if (std::system(("chown postgres: " + root.string()).c_str()) != 0) return;
            as = "runuser -u postgres -- ";
        }
        data_ = root / "data";
        socket_ = root.string();
        const std::string init = as + (bin / "initdb").string() + " -D " + data_.string() +
                                 " -U kestrane --auth=trust -E UTF8 >" + (root / "initdb.log").string() + " 2>&1";
        if (std::system(init.c_str()) != 0) return;
        stop_ = as + (bin / "pg_ctl").string() + " -D " + data_.string() + " -m immediate stop >/dev/null 2>&1";
        const std::string start = as + (bin / "pg_ctl").string() + " -D " + data_.string() + " -w -t 60 -l " +
                                  (root / "server.log").string() + " -o \"-k " + socket_ +
                                  " -p 54329 -c listen_addresses='' -c fsync=off\" start >/dev/null 2>&1";
        started_ = std::system(start.c_str()) == 0;
    }
    ~PostgresServer() {
        if (!stop_.empty()) std::system(stop_.c_str());
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool Started() const { return started_; }
    // The database "postgres" of the server, as the service's configuration names one.
    std::string Uri() const { return "postgresql://kestrane@/postgres?host=" + socket_ + "&port=54329"; }

private:
    TempDir dir_;
    std::filesystem::path data_;
    std::string socket_;
    std::string stop_;
    bool started_ = false;
};

}  // namespace kestrane::testing
