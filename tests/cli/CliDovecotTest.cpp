// spoolix-cli as a process against a private Dovecot: the selection by each
// option, deleting, --dry-run, --save, the exit statuses, the refusal
// without a terminal, the password and the question on a pseudo-terminal,
// Ctrl+C (and SIGTERM) during the listing and during the deletion, and the
// texts under a Japanese locale.
#ifdef SPOOLIX_CLI_PATH

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/CliProcess.h"
#include "support/DelayProxy.h"
#include "support/Dovecot.h"

namespace {

// Ages are counted back from the moment of the call, so the age options choose the same messages
// whenever the tests run. The broken-down time is UTC because the format writes a literal +0000;
// local time here would shift each age by the zone's offset. The text takes 31 characters, well
// inside the buffer.
std::string DateAgo(int64_t seconds) {
    const time_t when = std::time(nullptr) - static_cast<time_t>(seconds);
    struct tm utc {};
    gmtime_r(&when, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

// Builds a raw message with CRLF line ends. The number n goes into the Message-ID and nowhere
// else; the mailbox position comes from the order in which the messages are added, so callers keep
// the two in step. Lines passed in extra must bring their own CRLF, since the blank line that ends
// the headers follows directly.
std::string Mail(int n, const std::string& from, const std::string& subject,
                 const std::string& date, const std::string& extra = "", size_t bodyBytes = 0) {
    std::string text = "Message-ID: <" + std::to_string(n) + "@cli.test>\r\nFrom: " + from +
                       "\r\nTo: alice@example.jp\r\n";
    // Without a date the header is left out altogether, which makes a message that has no age at
    // all.
    if (!date.empty()) text += "Date: " + date + "\r\n";
    text += "Subject: " + subject + "\r\n" + extra + "\r\nfirst line\r\n";
    // A round adds 76 letters and CRLF, 78 bytes, so the body is rounded up to whole lines: 30 *
    // 1024 = 30720 asked for gives 394 lines, 30732 bytes. The fixed "first line" comes on top.
    for (size_t size = 0; size < bodyBytes; size += 78) text += std::string(76, 'x') + "\r\n";
    return text;
}

// Reads the message numbers out of JSON Lines output, in the order printed. The pattern is
// anchored, so "number" has to be the first key of the object; a line that doesn't begin that way
// is skipped without an error. Output with no such line gives an empty vector, which is what a
// selection that matches nothing is compared with.
std::vector<int> Numbers(const std::string& jsonLines) {
    std::vector<int> numbers;
    static const std::regex number("^\\{\"number\":([0-9]+),");
    std::istringstream lines(jsonLines);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, number)) numbers.push_back(std::stoi(match[1]));
    }
    return numbers;
}

// Fills a mailbox with five messages whose size, age, sender, subject and read state differ enough
// for the options to tell them apart. The expected numbers in the tests follow from the order in
// SetUp, so a new message belongs at the end, and the totals of five change with it.
class CliWithDovecot : public DovecotTest {
protected:
    void SetUp() override {
        DovecotTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for here before the server is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // 1: old, read; 2: large, recent; 3: medium, old; 4: no date, read;
        // 5: a day old.
        m_dovecot.AddMessage(
            Mail(1, "=?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <taro@example.jp>",
                 "=?UTF-8?B?5Lya6K2w44Gu6LOH5paZ?=", DateAgo(40 * 86400), "Status: RO\r\n"));
        m_dovecot.AddMessage(Mail(2, "=?UTF-8?B?77yh77yi77yj?= Shop <shop@example.jp>",
                                  "=?UTF-8?B?44CQ6YeN6KaB44CRU0FMRSDjga7jgYrnn6XjgonjgZs=?=",
                                  DateAgo(2 * 3600), "", 300 * 1024));
        m_dovecot.AddMessage(
            Mail(3, "news@example.org", "Weekly News", DateAgo(10 * 86400), "", 30 * 1024));
        // Having no date, this message is chosen by neither --older-than nor --newer-than, while
        // its Status header still makes it match --read.
        m_dovecot.AddMessage(Mail(4, "cron@example.jp", "backup done", "", "Status: RO\r\n"));
        m_dovecot.AddMessage(
            Mail(5, "shop@example.jp", "=?UTF-8?B?772+772w776ZIOesrDLlvL4=?=", DateAgo(25 * 3600)));
    }

    // The environment the child runs with. LC_ALL and LANGUAGE are taken out because either would
    // override LANG, and a developer's own setting would then change the English texts that the
    // tests look for. XDG_DATA_HOME points into the test directory, away from the user's own data.
    CCliProcess::Env Env() const {
        return {{"SPOOLIX_PASSWORD_COMMAND", "echo " + m_dovecot.Password()},
                {"LANG", "C.UTF-8"},
                {"LANGUAGE", std::nullopt},
                {"LC_ALL", std::nullopt},
                {"XDG_DATA_HOME", m_dovecot.Directory() + "/xdg"}};
    }
    // Puts the connection options first and the caller's words after them, so rest may begin with
    // further global options such as -q before it names the subcommand. An empty server means the
    // fixture's own Dovecot.
    std::vector<std::string> Args(std::vector<std::string> rest,
                                  const std::string& server = "") const {
        std::vector<std::string> args = {"-s", server.empty() ? m_dovecot.Address() : server,
                                         "-u", m_dovecot.User(),
                                         "-t", "10"};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }
    // These ids count from 0 in the order of adding, while the program's message numbers count
    // from 1: deleting number 2 leaves 0, 2, 3, 4.
    std::vector<int> Remaining() const { return m_dovecot.RemainingIds(); }
    // Asks the program itself for the UID, through a JSON listing of the one message. The result
    // is empty if the output holds no uid field.
    std::string UidOf(int number) {
        const CCliRun run =
            RunCli(Args({"list", "--format", "json", "--number", std::to_string(number)}), Env());
        // The match keeps iterators into run.out, so the output has to live in a named variable
        // that outlasts it, and the group is copied to a string before the function returns. The
        // temporary regex may go earlier, as the match doesn't refer to it.
        const std::smatch match = [&] {
            std::smatch m;
            std::regex_search(run.out, m, std::regex("\"uid\":\"([^\"]+)\""));
            return m;
        }();
        return match.empty() ? std::string() : std::string(match[1]);
    }
};

TEST_F(CliWithDovecot, EachSelectionOptionChoosesItsMessages) {
    const std::string uid = UidOf(3);
    // Stops here if the UID could not be read, as the --uid case in the table below would
    // otherwise fail for a reason that is hard to see.
    ASSERT_FALSE(uid.empty());
    // Several options in one case must all hold: --read gives 1 and 4, and adding --older-than 1d
    // leaves 1. The limits lie between the fixture's values: 100K between the 30K and 300K bodies,
    // 1K above the short messages, and message 5 at 25 hours is too old for 1d but young enough
    // for 26h.
    const struct {
        std::vector<std::string> options;
        std::vector<int> numbers;
    } cases[] = {
        {{}, {1, 2, 3, 4, 5}},
        {{"--all"}, {1, 2, 3, 4, 5}},
        {{"--number", "2,4-5"}, {2, 4, 5}},
        {{"--uid", uid}, {3}},
        {{"--larger", "100K"}, {2}},
        {{"--smaller", "1K"}, {1, 4, 5}},
        {{"--older-than", "5d"}, {1, 3}},
        {{"--newer-than", "1d"}, {2}},
        {{"--newer-than", "26h"}, {2, 5}},
        {{"--from", "abc shop"}, {2}},  // full-width ＡＢＣ, case folded
        {{"--from", "山田"}, {1}},      // decoded ISO-2022-JP
        {{"--from", "SHOP@EXAMPLE"}, {2, 5}},
        {{"--subject", "sale"}, {2}},
        {{"--subject", "セール"}, {5}},  // half-width katakana folded
        {{"--read"}, {1, 4}},
        {{"--read", "--smaller", "1K", "--older-than", "1d"}, {1}},  // message 4 has no date
        {{"--larger", "1G"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> rest = {"list", "--format", "json"};
        rest.insert(rest.end(), c.options.begin(), c.options.end());
        const CCliRun run = RunCli(Args(rest), Env());
        // The options joined together serve as the label that tells which case failed.
        std::string name;
        for (const std::string& o : c.options) name += o + " ";
        EXPECT_EQ(run.status, 0) << name << run.err;
        EXPECT_EQ(Numbers(run.out), c.numbers) << name;
    }
    // Listing must leave the mailbox as it was, whatever was selected.
    EXPECT_EQ(Remaining().size(), 5u);
}

TEST_F(CliWithDovecot, DeleteRemovesExactlyTheSelectionAndShowsThePlan) {
    const CCliRun run = RunCli(Args({"delete", "--larger", "100K", "--yes"}), Env());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Remaining(), (std::vector<int>{0, 2, 3, 4}));
    // Message 2 has 3939 body lines of 78 bytes, 307242 bytes; with its headers it stays a little
    // above 300 * 1024 = 307200, hence 300K. The plan goes to standard output, the result of the
    // deletion to standard error.
    EXPECT_NE(run.out.find("1 message selected, 300K in all."), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Deleted 1 of 1 message."), std::string::npos) << run.err;
    // No progress bar when standard error is no terminal.
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
}

TEST_F(CliWithDovecot, DryRunListsThePlanAndDeletesNothing) {
    // There is neither --yes nor a terminal here, yet the status is 0: a dry run ends before the
    // question that would otherwise be refused with status 2.
    const CCliRun run = RunCli(Args({"delete", "--all", "--dry-run"}), Env());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Remaining().size(), 5u);
    EXPECT_NE(run.out.find("5 messages selected"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Weekly News"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Dry run: nothing deleted."), std::string::npos);
}

TEST_F(CliWithDovecot, SaveKeepsACopyOfEachMessageBeforeItsDeletion) {
    const std::string folder = m_dovecot.Directory() + "/copies";
    // "sale" matches message 2 and --read matches 1 and 4, so the two together select nothing. An
    // empty selection counts as success, not as an error.
    const CCliRun run =
        RunCli(Args({"delete", "--subject", "sale", "--read", "--yes", "--save", folder}), Env());
    EXPECT_EQ(run.status, 0) << run.err;  // nothing matches both: nothing to do
    const CCliRun del =
        RunCli(Args({"-q", "delete", "--number", "2-3", "--yes", "--save", folder}), Env());
    EXPECT_EQ(del.status, 0) << del.err;
    EXPECT_EQ(del.out, "");  // -q: nothing but results and errors
    EXPECT_EQ(Remaining(), (std::vector<int>{0, 3, 4}));
    std::vector<std::string> copies;
    // A Maildir holds finished messages in new, under names the test does not assume, so the
    // directory is read and the copies are told apart by content.
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/new")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        copies.push_back(text.str());
    }
    // Both indexes used below depend on this count, so it must end the test when it fails.
    ASSERT_EQ(copies.size(), 2u);
    // Directory order is unspecified; this brings the copy of message 2 to the front. It is true
    // only when a has the mark and b lacks it, so equal elements compare false, as std::sort
    // requires.
    std::sort(copies.begin(), copies.end(), [](const std::string& a, const std::string& b) {
        return a.find("<2@") != std::string::npos && b.find("<2@") == std::string::npos;
    });
    EXPECT_NE(copies[0].find("Message-ID: <2@cli.test>"), std::string::npos);
    // Dropping the CR takes one byte from each line: 3939 lines of 77 bytes are 303303, above 290
    // * 1024 = 296960 but below 300 * 1024. A bound of 300K would fail on a complete copy.
    EXPECT_GT(copies[0].size(), 290u * 1024);  // whole (a Maildir keeps LF line ends)
    EXPECT_NE(copies[1].find("Subject: Weekly News"), std::string::npos);
    // Maildir copies are written in tmp and then moved to new, so a file left here would be an
    // unfinished one.
    EXPECT_TRUE(std::filesystem::is_empty(folder + "/tmp"));
}

TEST_F(CliWithDovecot, ShowPrintsTheReadableTextAndSaveTheWholeMessage) {
    // The HTML carries three things that must not reach the screen: tags, a script and the escape
    // sequence that clears a terminal. The save below must keep the markup and the script, so one
    // message covers both commands.
    const std::string html =
        "Message-ID: <6@cli.test>\r\nFrom: store@example.com\r\nSubject: "
        "=?UTF-8?B?5paw5ZWG5ZOB?=\r\n"
        "MIME-Version: 1.0\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
        "<html><body><p>Hello <b>world</b></p><script>alert(1)</script>\x1b[2J</body></html>\r\n";
    // Added after the fixture's five, so it is number 6 for the commands below.
    m_dovecot.AddMessage(html);
    const CCliRun show = RunCli(Args({"show", "6"}), Env());
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("Subject: 新商品\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("Hello world"), std::string::npos) << show.out;
    EXPECT_EQ(show.out.find("<b>"), std::string::npos) << show.out;
    EXPECT_EQ(show.out.find("alert"), std::string::npos) << show.out;
    EXPECT_EQ(show.out.find('\x1b'), std::string::npos) << show.out;
    EXPECT_EQ(show.err, "");  // nothing from Qt about the environment
    const std::string file = m_dovecot.Directory() + "/6.eml";
    const CCliRun save = RunCli(Args({"save", "6", "-o", file}), Env());
    EXPECT_EQ(save.status, 0) << save.err;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<p>Hello <b>world</b></p><script>alert(1)</script>"),
              std::string::npos)
        << text.str();
    // Neither show nor save deletes, so the fixture's five and the added message are all there.
    EXPECT_EQ(Remaining().size(), 6u);
}

TEST_F(CliWithDovecot, ExitStatuses) {
    // Status 2 stands for a command line or setup that can't be run, 3 for a failed connection,
    // login or password command, and 1 for a message that doesn't exist.
    const struct {
        const char* name;
        // The complete argument list. The case without a server spells it out instead of calling
        // Args, which would supply -s.
        std::vector<std::string> args;
        // Changes laid over Env(), not a whole environment; a case that gives Env() itself changes
        // nothing.
        CCliProcess::Env env;
        int status;
        const char* said;  // on standard error
    } cases[] = {
        {"no command", Args({}), Env(), 2, "A subcommand is required"},
        {"unknown command", Args({"frobnicate"}), Env(), 2, "subcommand"},
        {"bad size", Args({"list", "--larger", "20X"}), Env(), 2, "not a size"},
        {"bad number list", Args({"delete", "--number", "5-2"}), Env(), 2,
         "not a list of message numbers"},
        {"delete without selection", Args({"delete", "--yes"}), Env(), 2, "--all"},
        {"time-out below a second", Args({"-t", "0", "list"}), Env(), 2, "timeout"},
        {"show without a message", Args({"show"}), Env(), 2, "one of them"},
        {"no server", {"-u", "alice", "list"}, Env(), 2, "-s SERVER"},
        {"no password and no terminal",
         Args({"list"}),
         {{"SPOOLIX_PASSWORD_COMMAND", std::nullopt}},
         2,
         "no password"},
        {"wrong password",
         Args({"delete", "--all", "--yes"}),
         {{"SPOOLIX_PASSWORD_COMMAND", "echo wrong"}},
         3,
         ""},
        {"password command fails", Args({"list"}), {{"SPOOLIX_PASSWORD_COMMAND", "exit 7"}}, 3, ""},
        {"--password-command wins",
         Args({"--password-command", "echo " + m_dovecot.Password(), "list"}),
         {{"SPOOLIX_PASSWORD_COMMAND", "echo wrong"}},
         0,
         ""},
        {"nothing listens", Args({"list"}, "127.0.0.1:1"), Env(), 3, ""},
        {"no such message", Args({"show", "9"}), Env(), 1, "no such message"},
    };
    for (const auto& c : cases) {
        CCliProcess::Env env = Env();
        // A std::nullopt replaces the default password command as well, which is how one case
        // comes to have no source for a password.
        for (const auto& [name, value] : c.env) env[name] = value;
        const CCliRun run = RunCli(c.args, env);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << "\n" << run.err;
    }
    // The cases include delete --all --yes with a wrong password, so this also shows that a
    // refused login deletes nothing.
    EXPECT_EQ(Remaining().size(), 5u);
    // --help of each command.
    for (const char* command : {"list", "delete", "show", "save"}) {
        // Help needs neither server nor user, so the command stands alone, and the text goes to
        // standard output with status 0.
        const CCliRun run = RunCli({command, "--help"}, Env());
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(std::string("Usage: spoolix-cli ") + command), std::string::npos)
            << run.out;
    }
}

TEST_F(CliWithDovecot, WithoutATerminalDeleteRefusesAfterTheListing) {
    const CCliRun run = RunCli(Args({"delete", "--number", "1"}), Env());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("there is no terminal to ask on (give --yes"), std::string::npos)
        << run.err;
    // The plan is already on standard output when the refusal comes, so a script that forgot --yes
    // still shows what would have been deleted.
    EXPECT_NE(run.out.find("1 message selected"), std::string::npos) << run.out;
    EXPECT_EQ(Remaining().size(), 5u);
}

TEST_F(CliWithDovecot, OnATerminalThePasswordIsAskedWithoutEchoAndTheDeletionConfirmed) {
    CCliProcess::Env env = Env();
    // Without the password command the program has to fall back on asking at the terminal.
    env["SPOOLIX_PASSWORD_COMMAND"] = std::nullopt;
    {
        // Declined: nothing deleted.
        CCliOnTerminal terminal(Args({"delete", "--number", "1,3"}), env);
        // Typing has to wait for the prompt. Sent earlier, the password could arrive while the
        // terminal still echoes, and would then appear on the screen that is searched for it
        // below.
        ASSERT_TRUE(terminal.WaitFor("Password for " + m_dovecot.User() + "@"))
            << terminal.Screen();
        terminal.Type(m_dovecot.Password() + "\n");
        ASSERT_TRUE(terminal.WaitFor("[y/N] ")) << terminal.Screen();
        terminal.Type("n\n");
        // Declining is status 1, distinct from the 2 given when there is no terminal to ask on.
        EXPECT_EQ(terminal.Finish(), 1) << terminal.Screen();
        EXPECT_EQ(terminal.Screen().find(m_dovecot.Password()), std::string::npos)
            << terminal.Screen();
        EXPECT_NE(terminal.Screen().find("Nothing deleted."), std::string::npos);
        EXPECT_EQ(Remaining().size(), 5u);
    }
    // A second process with the same selection. The first has finished by now, which matters
    // because a POP3 session locks the mailbox.
    CCliOnTerminal terminal(Args({"delete", "--number", "1,3"}), env);
    ASSERT_TRUE(terminal.WaitFor("Password for ")) << terminal.Screen();
    terminal.Type(m_dovecot.Password() + "\n");
    ASSERT_TRUE(terminal.WaitFor("Delete these 2 messages from the server? [y/N] "))
        << terminal.Screen();
    terminal.Type("y\n");
    EXPECT_EQ(terminal.Finish(), 0) << terminal.Screen();
    EXPECT_EQ(terminal.Screen().find(m_dovecot.Password()), std::string::npos) << terminal.Screen();
    // On a terminal the passes draw their progress bar, and clear it.
    EXPECT_NE(terminal.Screen().find("] 0/5\x1b[K"), std::string::npos) << terminal.Screen();
    // Screen() still contains the control sequences: a return to the first column, then an erase
    // to the end of the line. The bar counts the whole mailbox, hence 0/5 although two messages
    // are selected.
    EXPECT_NE(terminal.Screen().find("\r\x1b[K"), std::string::npos) << terminal.Screen();
    // Numbers 1 and 3 are ids 0 and 2, so these three are left.
    EXPECT_EQ(Remaining(), (std::vector<int>{1, 3, 4}));
}

// Ctrl+C and SIGTERM close the connection without QUIT: Dovecot deletes
// nothing, also after DELEs went out, and the program says so and ends
// with 130.
class CliInterrupted : public DovecotTest {};

TEST_F(CliInterrupted, DuringTheListingAndDuringTheDeletionNothingIsDeleted) {
    // This fixture starts without the five messages of the other one. Forty are enough to keep
    // both passes running well beyond the pause before the signal.
    for (int i = 0; i < 40; ++i) {
        m_dovecot.AddMessage("Message-ID: <" + std::to_string(i) + "@int.test>\r\nSubject: m" +
                             std::to_string(i) + "\r\n\r\nbody\r\n");
    }
    // 40 ms a round trip, one command at a time: the listing takes about
    // 3 s, the deletion (LIST, TOP, DELE of each message) about 5 s.
    DelayProxy proxy(m_dovecot.Port(), std::chrono::milliseconds(20));
    // The program talks to the proxy, which delays and logs the traffic. Without pipelining every
    // command waits for its own reply, so the time of a pass grows with the number of messages;
    // batched commands could finish before the signal.
    const std::vector<std::string> common = {"-s", "127.0.0.1:" + std::to_string(proxy.Port()),
                                             "-u", m_dovecot.User(), "--no-pipelining"};
    const CCliProcess::Env env = {{"SPOOLIX_PASSWORD_COMMAND", "echo " + m_dovecot.Password()},
                                  {"LANG", "C.UTF-8"},
                                  {"LANGUAGE", std::nullopt},
                                  {"LC_ALL", std::nullopt}};
    const struct {
        const char* name;
        std::vector<std::string> command;
        // Null for the listings. It also decides which checks apply at the end: DELEs seen for the
        // deletion, empty output for a listing.
        const char* waitFor;  // on standard output, before the signal
        int signal;
    } cases[] = {
        {"SIGINT during the listing", {"list"}, nullptr, SIGINT},
        {"SIGTERM during the listing", {"list", "--format", "csv"}, nullptr, SIGTERM},
        {"SIGINT during the deletion",
         {"delete", "--all", "--yes"},
         "40 messages selected",
         SIGINT},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = common;
        args.insert(args.end(), c.command.begin(), c.command.end());
        // Forgets the connections of the previous case, so that the log read below belongs to this
        // run.
        proxy.ClearLog();
        CCliProcess process(args, env);
        // The total is printed once the listing is done, so the pause that follows falls into the
        // deletion. With --yes no question comes in between.
        if (c.waitFor) {
            ASSERT_TRUE(process.WaitForOutput(c.waitFor, 30)) << c.name;
        }
        // At 40 ms a round trip this is about 37 commands. A listing is then roughly half done,
        // and a deletion, at three commands a message, has sent up to about twelve DELEs of the
        // forty.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const auto signalled = std::chrono::steady_clock::now();
        process.Signal(c.signal);
        const CCliRun run = process.Finish();
        const auto took = std::chrono::steady_clock::now() - signalled;
        // 130 is 128 + SIGINT. SIGTERM gives the same status, not the 143 a shell reports for a
        // process killed by it, so the program has to handle both signals itself.
        EXPECT_EQ(run.status, 130) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find("closed without QUIT, so the server deleted nothing"),
                  std::string::npos)
            << c.name << "\n"
            << run.err;
        // The deletion would need about 3 s more to run to its end, so a program that finished its
        // work first would exceed this limit.
        EXPECT_LT(took, std::chrono::seconds(2)) << c.name;
        EXPECT_EQ(m_dovecot.RemainingIds().size(), 40u) << c.name;
        // The conversation that was interrupted sent no QUIT; the deletion's
        // had sent DELEs by then.
        const std::vector<DelayProxy::Connection> connections = proxy.Connections();
        // back() on an empty vector is undefined, so this has to be fatal.
        ASSERT_FALSE(connections.empty()) << c.name;
        int deles = 0, quits = 0;
        // The last connection is the one that was cut off. One write may hold several commands, so
        // they are counted inside each write.
        for (const DelayProxy::Write& write : connections.back().writes) {
            deles +=
                static_cast<int>(std::count(write.commands.begin(), write.commands.end(), "DELE"));
            quits +=
                static_cast<int>(std::count(write.commands.begin(), write.commands.end(), "QUIT"));
        }
        EXPECT_EQ(quits, 0) << c.name;
        if (c.waitFor) {
            EXPECT_GT(deles, 0) << c.name;
        }
        if (!c.waitFor) {
            // A listing prints nothing until it is complete, so an interrupted one leaves no
            // partial table or CSV for a reader to take as whole.
            EXPECT_EQ(run.out, "") << c.name;
        }
    }
}

// The texts under a Japanese locale.
TEST(CliTexts, JapaneseUnderAJaLocale) {
    // Only probes whether the system has the locale. The test process keeps its own, and the
    // object is freed at once; the child gets the locale through its environment.
    locale_t ja = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
    if (!ja) {
        // Where the full setup is demanded a missing locale is a failure, so the test can't drop
        // out unnoticed; elsewhere it is skipped.
        if (DovecotRequired()) FAIL() << "no ja_JP.UTF-8 locale (scripts/bootstrap generates it)";
        GTEST_SKIP() << "no ja_JP.UTF-8 locale";
    }
    freelocale(ja);
    const CCliProcess::Env env = {
        {"LANG", "ja_JP.UTF-8"}, {"LC_ALL", std::nullopt}, {"LANGUAGE", std::nullopt}};
    const CCliRun help = RunCli({"list", "--help"}, env);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("メールを一覧する"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("差出人に TEXT を含む"), std::string::npos) << help.out;
    // A delete without a selection is rejected while the command line is checked, so no server is
    // needed and the plain TEST has no Dovecot. The status is 2 as in English; just the text
    // differs.
    const CCliRun usage = RunCli({"-s", "localhost", "-u", "alice", "delete"}, env);
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("delete には選び方が必要です"), std::string::npos) << usage.err;
    // LC_ALL wins over LANG.
    const CCliRun language =
        RunCli({"list", "--help"}, {{"LANG", "C.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"}});
    EXPECT_NE(language.out.find("メールを一覧する"), std::string::npos) << language.out;
    // English otherwise.
    const CCliRun english =
        RunCli({"list", "--help"},
               {{"LANG", "C.UTF-8"}, {"LC_ALL", std::nullopt}, {"LANGUAGE", std::nullopt}});
    // Guards against Japanese appearing whatever the locale, which the checks above would not
    // notice.
    EXPECT_NE(english.out.find("list the messages"), std::string::npos) << english.out;
}

}  // namespace

#endif
