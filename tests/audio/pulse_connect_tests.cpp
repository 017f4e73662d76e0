#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/pulse_stream.h"
#include "support/hang_guard.h"
#include "support/pulse_server.h"
#include "support/run_program.h"

namespace {

// What one connection in a process of its own came to (see pulse_connect_child.cpp).
struct Connection {
    std::map<std::string, std::string> said;
    int exit_code = -1;
    std::string line;

    [[nodiscard]] std::string operator[](const std::string& name) const {
        const auto found = said.find(name);
        return found == said.end() ? std::string() : found->second;
    }
    [[nodiscard]] long long number(const std::string& name) const {
        return std::atoll((*this)[name].c_str());
    }
};

// Connects to the server in a process of its own, which kills the server `kill_after_us` into
// the connection (-1: once the opening has returned) and waits `limit_ms` at most for it.
Connection connect_once(const support::PulseServer& server, long kill_after_us, int limit_ms) {
    const support::ProgramResult run = support::run_program(
        QStringLiteral(PULSE_CONNECT_CHILD),
        {QString::number(server.pid()), QString::number(kill_after_us), QString::number(limit_ms)});
    Connection connection;
    connection.exit_code = run.exit_code;
    connection.line = run.output.trimmed().toStdString();
    const QString line = QString::fromUtf8(run.output.trimmed());
    const qsizetype reason = line.indexOf(QStringLiteral("reason="));
    const QString fields = reason < 0 ? line : line.left(reason);
    for (const QString& field : fields.split(' ', Qt::SkipEmptyParts)) {
        connection.said[field.section('=', 0, 0).toStdString()] =
            field.section('=', 1).toStdString();
    }
    if (reason >= 0) {
        connection.said["reason"] = line.mid(reason + 7).toStdString();
    }
    return connection;
}

// A desktop's audio server that crashes or is restarted while the program connects to it: the
// server is killed at a random moment of the connection, from before its first answer to after
// the stream is ready (early in the handshake lies a moment where libpulse's own loop, the
// server killed under it, spins for good with its lock held). Every opening returns within the
// connection's limit, with a margin for a busy computer: a stream had from a server that then
// died is told ended once; one that could not be had is never heard from, and its connection is
// torn down by its own thread or left behind, without holding up the end of the program.
TEST(PulseConnect, AServerKilledWhileTheStreamConnectsNeverLeavesTheOpeningWaiting) {
    if (!ONGAKU_TEST_WITH_PULSEAUDIO) {
        GTEST_SKIP() << "built without the program's own PulseAudio stream";
    }
    // The sanitizer builds, several times slower, try fewer moments.
    const int runs = support::time_scale() == 1 ? 100 : 25;
    const int limit_ms = audio::PulseStream::CONNECT_TIMEOUT_MS + 1000 * support::time_scale();
    support::allow_seconds(30 + runs * 3);
    const auto start_server = [] {
        return std::make_unique<support::PulseServer>(support::PulseServer::Sink::steady);
    };

    // How long a whole connection takes here, the server killed once it has returned.
    std::vector<long long> took;
    for (int i = 0; i < 3; ++i) {
        const auto server = start_server();
        ASSERT_TRUE(server->error().isEmpty()) << server->error().toStdString();
        const Connection connection = connect_once(*server, -1, limit_ms);
        ASSERT_EQ(connection["outcome"], "opened") << connection.line;
        EXPECT_EQ(connection["ended"], "1") << "the dead server's stream was not told once";
        took.push_back(connection.number("open_us"));
    }
    std::sort(took.begin(), took.end());
    const long long whole = took[1];

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> within_share(0, 1);
    std::map<std::string, int> outcomes;
    int left_in_libpulse = 0;
    for (int run = 0; run < runs; ++run) {
        const auto server = start_server();
        ASSERT_TRUE(server->error().isEmpty()) << server->error().toStdString();
        // Every moment of the connection is tried: run k at random within the k-th share of it.
        const auto kill_after = static_cast<long long>((run + within_share(random)) *
                                                       static_cast<double>(whole) / runs);
        const Connection connection =
            connect_once(*server, static_cast<long>(kill_after), limit_ms);
        const std::string moment = "run " + std::to_string(run) + " (seed " + std::to_string(seed) +
                                   "), the server killed " + std::to_string(kill_after) +
                                   " us into a connection of " + std::to_string(whole) +
                                   " us: " + connection.line;
        ASSERT_EQ(connection.exit_code, 0) << moment;
        ASSERT_NE(connection["outcome"], "stuck") << moment << ": the opening never returned";
        ++outcomes[connection["outcome"]];
        if (connection["outcome"] == "opened") {
            EXPECT_EQ(connection["ended"], "1") << moment << ": the dead server's stream";
        } else {
            ASSERT_EQ(connection["outcome"], "failed") << moment;
            EXPECT_FALSE(connection["reason"].empty()) << moment << ": failed without a reason";
            EXPECT_EQ(connection["rendered_after"], "0") << moment << ": rendered after failing";
            EXPECT_EQ(connection["ended"], "0") << moment << ": a stream nobody took was told";
            // The server is dead: only a connection held inside libpulse goes unanswered, and
            // the program's end knows it is still there.
            EXPECT_EQ(connection["no_answer"] == "1", connection["settled"] == "0") << moment;
            left_in_libpulse += connection["settled"] == "0" ? 1 : 0;
        }
    }
    std::printf(
        "Killed within %lld us: %d connections opened, %d failed, %d of them left held "
        "inside libpulse\n",
        whole, outcomes["opened"], outcomes["failed"], left_in_libpulse);
}

}  // namespace
