// The real window under a virtual display, driven through WebKitGTK's own
// WebDriver, against the stand-in service.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/window_session.h"
#include "storage/note_storage.h"
#include "storage/sqlite_storage.h"
#include "support/enex_xml.h"
#include "support/fake_service.h"
#include "support/net.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (fs::exists(fs::path(folders.substr(start, end - start)) / program)) return true;
        start = end + 1;
    }
    return false;
}

const char* kLogText = "return document.querySelector('#log').innerText";

// Notes the task of every progress event the page receives.
const char* kRecordProgress = R"js(
  window.__progressTasks = [];
  const show = window.__onProgress;
  window.__onProgress = (event) => { window.__progressTasks.push(event.task); show(event); };
)js";

// The rows of the activity log that show a progress bar.
const char* kBarRows = R"js(
  return [...document.querySelectorAll('#log > div')].map(d => d.textContent).filter(t => /^\s*\[[# ]*\]/.test(t));
)js";

// Types the words into the search box and presses Enter.
const char* kSearch = R"js(
  document.querySelector('#search-query').value = arguments[0];
  document.querySelector('#search-form').requestSubmit();
)js";

// For each search result, whether it offers an exported page to open.
const char* kResultsThatOpen =
    "return [...document.querySelectorAll('.search-result')].map(li => li.querySelector('button.search-title') !== null)";

// Sets a form field as a person would, so the page's change handlers run.
const char* kSetField = R"js(
  const [name, value] = arguments;
  const input = document.querySelector(`[name="${name}"]`);
  if (input.type === 'checkbox') input.checked = value; else input.value = value;
  input.dispatchEvent(new Event('change', { bubbles: true }));
)js";

// Where the controls a person clicks are on the page, in page coordinates:
// a header that grows moves them all.
const char* kControlPlaces = R"js(
  return ['#authorize', '#init-db', '#database', '#sync', '#export', '#output_path', '#search-query'].map(s => {
    const r = document.querySelector(s).getBoundingClientRect();
    return [s, Math.round(r.left), Math.round(r.top + window.scrollY), Math.round(r.width)];
  });
)js";

// Each card's Stop: inside the window and what a click at its middle hits.
const char* kStopsReachable = R"js(
  return [...document.querySelectorAll('[data-stop]')].map(b => {
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return r.width > 0 && r.bottom <= innerHeight && r.right <= document.documentElement.clientWidth && hit === b;
  });
)js";

// The last note of the account the stand-in wrote with --dump-account gets
// no answer to its first download: a sync of it is still under way when a
// test clicks Stop, however slow the machine is.
void stall_last_note(const FakeService& service, const fs::path& account_dump) {
    const std::string guid = json::parse(read_file(account_dump))["notes"].back()["guid"].get<std::string>();
    service.set_faults(json{{"note_faults", {{guid, "stall_once"}}}}.dump());
}

// Whether a program could listen on the port now.
bool loopback_port_is_free(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    return bound;
}

// The texts of the page a person reads: no C++ type names, no command-line options.
void expect_plain_words(const std::string& text) {
    EXPECT_EQ(text.find("::"), std::string::npos) << text;
    EXPECT_EQ(text.find(" --"), std::string::npos) << text;
    EXPECT_EQ(text.find("Error:"), std::string::npos) << text;
}

class DesktopWindowTest : public ::testing::Test {
protected:
    // Every test has a folder of its own and a virtual display.
    void SetUp() override {
        if (!on_path("Xvfb") || !on_path("WebKitWebDriver"))
            GTEST_SKIP() << "Xvfb or WebKitWebDriver (Debian: xvfb, webkit2gtk-driver) is not installed";
        display = VirtualDisplay::start(work / "xvfb.log");
        if (!display) GTEST_SKIP() << "no X server could start (Xvfb failed, see its log)";
    }

    TempDir work;
    std::optional<VirtualDisplay> display;

    // The program's environment: its folders inside `work`, the stand-in service.
    static std::map<std::string, std::string> window_env(const TempDir& work, const VirtualDisplay& display,
                                                         const FakeService& service) {
        std::map<std::string, std::string> env = {
            {"DISPLAY", display.name()},
            {"HOME", work.path().string()},
            {"XDG_DATA_HOME", (work / "data").string()},
            {"XDG_RUNTIME_DIR", work.path().string()},
            {"LARKBOX_GUI_LOG_LEVEL", "INFO"},
        };
        for (const auto& [name, value] : service.env())
            if (value) env[name] = *value;
        return env;
    }

    static std::string packaged_page_url() {
        return "file://" + (fs::path(LARKBOX_SOURCE_DIR) / "frontend/dist/index.html").string();
    }

    // Polls the script until it answers true (at most 90 s); the last answer.
    json wait_until(WebDriverSession& session, const std::string& script, const json& args = json::array()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        json answer;
        while (std::chrono::steady_clock::now() < deadline) {
            answer = session.execute(script, args);
            if (answer == true) return answer;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return answer;
    }

    std::string text_of(WebDriverSession& session, const std::string& selector) {
        return session.execute("const n = document.querySelector(arguments[0]); return n ? n.innerText : ''",
                               json::array({selector}))
            .get<std::string>();
    }

    void save_screenshot(WebDriverSession& session, const std::string& name) {
        std::ofstream(fs::path(LARKBOX_BUILD_DIR) / name, std::ios::binary) << session.screenshot();
    }

    // Waits for the line in the page's log; fails on a CRITICAL line of the task.
    std::string wait_for_line(WebDriverSession& session, const std::string& task, const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        std::string log;
        while (std::chrono::steady_clock::now() < deadline) {
            log = session.execute(kLogText).get<std::string>();
            if (log.find(line) != std::string::npos) return log;
            if (log.find("CRITICAL [" + task + "]") != std::string::npos) return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return log;
    }

    void set_field(WebDriverSession& session, const std::string& name, const json& value) {
        session.execute(kSetField, json::array({name, value}));
    }
};

TEST_F(DesktopWindowTest, CreatesSyncsAndExportsFromThePageAndKeepsSettings) {
    // Slow enough replies that an export started right after the sync waits for it.
    FakeService service({"--generate-notes", "6", "--seed", "7", "--latency-ms", "100"});
    const std::map<std::string, std::string> env = window_env(work, *display, service);
    const std::string page_url = packaged_page_url();
    const fs::path output = work / "exported";
    bool sync_built = false;

    {
        WebDriverSession session(LARKBOX_DESKTOP_BINARY, env, work / "driver.log");
        // The page as the program shows it, loaded once the session holds the view.
        session.navigate(page_url);
        EXPECT_EQ(session.execute("return document.title").get<std::string>(), "Larkbox");

        // The bridge answers bad calls with errors and the view stays on the page.
        const char* bad_call =
            "return window.larkbox.call(arguments[0], arguments[1]).then(() => 'resolved', e => e.message)";
        EXPECT_EQ(session.execute(bad_call, json::array({"no_such_method", nullptr})),
                  "Unknown bridge method: no_such_method");
        EXPECT_EQ(session.execute(bad_call, json::array({"sync", json::array({1})})),
                  "Option 'options' must be a map, got [1]");
        session.execute("location.href = 'ftp://127.0.0.1/elsewhere'");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(session.execute("return location.href"), page_url);

        // Numbers outside the command line's ranges never start a sync.
        set_field(session, "max_download_workers", "0");
        session.click("#sync");
        EXPECT_EQ(session.execute("return document.querySelector('#status').innerText"),
                  "Parallel downloads must be a whole number between 1 and 256.");
        set_field(session, "max_download_workers", "4");
        EXPECT_EQ(session.execute(bad_call, json::array({"sync", {{"max_download_workers", 0}}})),
                  "Option 'max_download_workers' must be between 1 and 256, not 0.");
        EXPECT_EQ(session.execute(bad_call, json::array({"sync", {{"download_cache_memory_limit", 0}}})),
                  "Option 'download_cache_memory_limit' must be at least 1, not 0.");
        EXPECT_EQ(session.execute(bad_call, json::array({"enable_scheduler", "notamap"})),
                  "Option 'options' must be a map, got \"notamap\"");
        EXPECT_EQ(session.execute(kLogText).get<std::string>().find("--- sync started ---"), std::string::npos);

        set_field(session, "database", "e2e.db");
        set_field(session, "token", service.token());
        set_field(session, "output_path", output.string());
        set_field(session, "export_html", true);
        set_field(session, "export_md", true);
        session.click("#init-db");
        std::string log = wait_for_line(session, "init-db", "--- init-db completed ---");
        ASSERT_NE(log.find("--- init-db completed ---"), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(work / "data" / "LarkboxTool" / "e2e.db"));

        // An export started while the sync runs waits for it and still shows its progress.
        session.execute(kRecordProgress);
        session.click("#sync");
        // At once: the sync's card, coming meanwhile, moves nothing the click aims at.
        session.click("#export");
        log = wait_for_line(session, "sync", "--- sync completed ---");
        sync_built = log.find("is not available in this build") == std::string::npos;
        if (sync_built) {
            ASSERT_NE(log.find("--- sync completed ---"), std::string::npos) << log;
            log = wait_for_line(session, "export", "--- export completed ---");
            ASSERT_NE(log.find("--- export completed ---"), std::string::npos) << log;
            const json tasks = session.execute("return window.__progressTasks");
            EXPECT_NE(std::find(tasks.begin(), tasks.end(), "export"), tasks.end()) << tasks.dump();
            EXPECT_NE(std::find(tasks.begin(), tasks.end(), "sync"), tasks.end()) << tasks.dump();
            // Each bar is one row of the log, updated in place.
            const json bar_rows = session.execute(kBarRows);
            EXPECT_LE(bar_rows.size(), 6u) << bar_rows.dump();
            // The cards of the tasks went with them.
            EXPECT_EQ(wait_until(session, "return document.querySelectorAll('.task-card').length === 0"), true);
            std::string notes = "0";
            for (int i = 0; i < 40 && notes == "0"; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                notes = session.execute("return document.querySelector('[data-stat=notes_count]').innerText");
            }
            EXPECT_NE(notes, "0") << "statistics after the sync";

            EXPECT_FALSE(fs::is_empty(output));
            test::expect_enex_files_parse(output);

            // Every title ends with the note's number: the synced notes are found
            // and each offers the page the export just wrote.
            session.execute(kSearch, json::array({"3"}));
            std::string message;
            for (int i = 0; i < 100 && (message.empty() || message == "Searching…"); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                message = session.execute("return document.querySelector('#search-message').innerText");
            }
            const json opens = session.execute(kResultsThatOpen);
            EXPECT_FALSE(opens.empty()) << message;
            for (const json& open : opens) EXPECT_EQ(open, true) << message;
        }

        std::ofstream(fs::path(LARKBOX_BUILD_DIR) / "desktop-window.png", std::ios::binary) << session.screenshot();
    }

    // The settings survive a restart of the program.
    {
        WebDriverSession again(LARKBOX_DESKTOP_BINARY, env, work / "driver.log");
        again.navigate(page_url);
        std::string database;
        for (int i = 0; i < 40 && database != "e2e.db"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            database = again.execute("return document.querySelector('#database').value").get<std::string>();
        }
        EXPECT_EQ(database, "e2e.db");
        EXPECT_EQ(again.execute("return document.querySelector('#export_html').checked"), true);
        EXPECT_EQ(again.execute("return document.querySelector('#token').value"), "") << "a token must never be kept";
    }

    // The web view kept nothing of its own under the user's folders.
    for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find("larkbox-desktop"), std::string::npos) << entry.path();
        EXPECT_EQ(name.find("webkitgtk"), std::string::npos) << entry.path();
    }
    EXPECT_FALSE(fs::exists(work / ".local" / "share" / "larkbox-desktop"));
    EXPECT_FALSE(fs::exists(work / ".cache" / "larkbox-desktop"));
    if (!sync_built) GTEST_SKIP() << "sync and export are not built yet; init-db and the settings were checked";
}

// What a person sees through a backup's life: a sync stopped half way and
// said so, a finished one in the status header (which a restart keeps), an
// export with Open, and a failure in the card of its step, in plain words.
TEST_F(DesktopWindowTest, StatusHeaderStopAndFailuresAsAPersonSeesThem) {
    // One note's first download gets no answer, so the first sync is still
    // under way when Stop is clicked, however slow the machine is.
    const fs::path account = work / "account.json";
    FakeService service({"--generate-notes", "40", "--seed", "3", "--latency-ms", "50", "--dump-account",
                         account.string()});
    stall_last_note(service, account);
    const std::map<std::string, std::string> env = window_env(work, *display, service);
    const std::string page_url = packaged_page_url();
    const fs::path output = work / "exported";
    const fs::path log_file = work / "data" / "LarkboxTool" / "larkbox.log";
    std::string notes_text;

    {
        WebDriverSession session(LARKBOX_DESKTOP_BINARY, env, work / "driver.log");
        session.set_window_size(1024, 700);
        session.navigate(page_url);
        wait_until(session, "return document.querySelector('[data-status=last-success] .value').innerText !== '—'");
        EXPECT_EQ(text_of(session, "[data-status=last-success] .value"), "No backup file yet");

        set_field(session, "token", service.token());
        set_field(session, "output_path", output.string());
        save_screenshot(session, "desktop-window-first-start.png");
        session.click("#init-db");
        ASSERT_EQ(wait_until(session, "return document.querySelector('#log').innerText.includes('--- init-db "
                                      "completed ---')"),
                  true)
            << text_of(session, "#log");
        // The token served its one use and is gone from the form.
        EXPECT_EQ(session.execute("return document.querySelector('#token').value"), "");

        // A sync stopped half way: its own card with a bar and Stop, Sync now
        // unavailable meanwhile; then the header says what was kept. The
        // card takes the room kept for it: nothing on the page moves when it
        // comes or goes, and its Stop is not under anything.
        ASSERT_EQ(wait_until(session, "return !document.querySelector('#stats-view').hidden"), true);
        const json places = session.execute(kControlPlaces);
        session.click("#sync");
        ASSERT_EQ(wait_until(session, "return document.querySelector('[data-task=sync] progress')?.value > 0"), true)
            << text_of(session, "#log");
        EXPECT_EQ(session.execute("return document.querySelector('#sync').disabled"), true);
        EXPECT_EQ(session.execute(kControlPlaces), places);
        EXPECT_EQ(session.execute(kStopsReachable), json::array({true}));
        save_screenshot(session, "desktop-window-sync-running.png");
        session.click("[data-stop=sync]");
        ASSERT_EQ(wait_until(session, "return document.querySelector('#log').innerText.includes('--- sync stopped "
                                      "---')"),
                  true)
            << text_of(session, "#log");
        EXPECT_EQ(wait_until(session, "return document.querySelector('[data-task=sync]') === null"), true);
        EXPECT_EQ(session.execute("return document.querySelector('#sync').disabled"), false);
        EXPECT_EQ(wait_until(session, "return document.querySelector('[data-status=last-attempt]').dataset.state "
                                      "=== 'stopped'"),
                  true)
            << text_of(session, "#backup-status");
        EXPECT_EQ(session.execute(kControlPlaces), places);

        // The next sync goes on to the end: the last good backup with its notes.
        service.set_faults("{}");
        session.click("#sync");
        ASSERT_EQ(wait_until(session, "return document.querySelector('#log').innerText.includes('--- sync "
                                      "completed ---')"),
                  true)
            << text_of(session, "#log");
        EXPECT_EQ(wait_until(session, "return document.querySelector('[data-status=last-attempt]').dataset.state "
                                      "=== 'ok'"),
                  true)
            << text_of(session, "#backup-status");
        notes_text = std::to_string(
                         storage::SqliteStorage(work / "data" / "LarkboxTool" / "larkbox.db").notes().get_notes_count()) +
                     " notes";
        EXPECT_NE(text_of(session, "[data-status=last-success] .sub").find(notes_text), std::string::npos)
            << text_of(session, "#backup-status");

        session.click("#export");
        ASSERT_EQ(wait_until(session, "return document.querySelector('#log').innerText.includes('--- export "
                                      "completed ---')"),
                  true)
            << text_of(session, "#log");
        EXPECT_EQ(wait_until(session, "return !document.querySelector('#open-last-export').hidden"), true);
        EXPECT_NE(text_of(session, "[data-status=last-export] .sub").find(output.string()), std::string::npos);

        // An export into a file: the failure shows in the export card, in
        // plain words, the technical text behind Details.
        std::ofstream(work / "a-file") << "x";
        set_field(session, "output_path", (work / "a-file" / "inside").string());
        session.click("#export");
        ASSERT_EQ(wait_until(session,
                             "return document.querySelector('[data-step-error=export]').classList.contains('failed')"),
                  true)
            << text_of(session, "#log");
        const std::string sentence = text_of(session, "[data-step-error=export] .sentence");
        EXPECT_FALSE(sentence.empty());
        expect_plain_words(sentence);
        expect_plain_words(text_of(session, "#status"));
        EXPECT_EQ(session.execute("return document.querySelector('#failure-dialog').open"), false);
        save_screenshot(session, "desktop-window-1024x700.png");

        // Nothing of the page is cut off at this size: no control reaches past the window's width.
        const json clipped = session.execute(R"js(
          return [...document.querySelectorAll('input, select, button, progress')]
            .filter(e => e.offsetParent !== null && e.getBoundingClientRect().right > document.documentElement.clientWidth + 1)
            .map(e => e.id || e.name || e.tagName);
        )js");
        EXPECT_EQ(clipped, json::array()) << clipped.dump();
        // A later export that works clears the card's failure.
        set_field(session, "output_path", output.string());
        session.click("#export");
        EXPECT_EQ(wait_until(session, "return !document.querySelector('[data-step-error=export]').classList.contains('failed')"),
                  true);

        session.set_window_size(1920, 1080);
        EXPECT_EQ(wait_until(session, "return window.innerWidth > 1800 && window.innerHeight > 900"), true);
        save_screenshot(session, "desktop-window-1920x1080.png");

        // Creating the file again asks first, naming what it holds; "Keep it" keeps it.
        const fs::path database = work / "data" / "LarkboxTool" / "larkbox.db";
        set_field(session, "token", service.token());
        session.click("#init-db");
        ASSERT_EQ(wait_until(session, "return document.querySelector('#replace-dialog').open"), true);
        const std::string question = text_of(session, "#replace-text");
        EXPECT_NE(question.find("it holds " + notes_text), std::string::npos) << question;
        EXPECT_NE(question.find("last synced"), std::string::npos) << question;
        EXPECT_NE(text_of(session, "#replace-kept").find(database.string() + ".bak"), std::string::npos);
        save_screenshot(session, "desktop-window-replace.png");
        session.click("#replace-cancel");
        EXPECT_EQ(wait_until(session, "return document.querySelector('#status').innerText === 'The backup file was "
                                      "kept as it is.'"),
                  true);
        EXPECT_FALSE(fs::exists(database.string() + ".bak"));
        session.click("#init-db");
        ASSERT_EQ(wait_until(session, "return document.querySelector('#replace-dialog').open"), true);
        session.click("#replace-confirm");
        ASSERT_EQ(wait_until(session, "return document.querySelector('#log').innerText.split('--- init-db completed "
                                      "---').length === 3"),
                  true)
            << text_of(session, "#log");
        // The replaced file is kept, as the command line keeps it.
        EXPECT_TRUE(fs::exists(database.string() + ".bak"));
    }

    // The failure reached the log file as well as the page.
    EXPECT_NE(read_file(log_file).find("| CRITICAL | larkbox.desktop.task_outcome | CRITICAL [export]: "),
              std::string::npos);

    // After a restart the header shows where the backup stands, not a first start.
    {
        WebDriverSession again(LARKBOX_DESKTOP_BINARY, env, work / "driver.log");
        again.navigate(page_url);
        EXPECT_EQ(wait_until(again,
                             "return document.querySelector('[data-status=last-success] .sub').innerText."
                             "includes(arguments[0])",
                             json::array({notes_text})),
                  true)
            << text_of(again, "#backup-status");
        EXPECT_NE(text_of(again, "[data-status=last-export] .sub").find(output.string()), std::string::npos);
    }
}

// A run of the timer, started with "Run a sync now", shows as a sync started
// by hand does: its card with progress and a Stop that reaches it, Sync now
// waiting meanwhile, and its end; the export after it has its card too and
// becomes the header's last export.
TEST_F(DesktopWindowTest, ScheduledRunShowsItsCardStopsAndEndsAsOneByHand) {
    const fs::path account = work / "account.json";
    FakeService service({"--generate-notes", "30", "--seed", "4", "--latency-ms", "50", "--dump-account",
                         account.string()});

    WebDriverSession session(LARKBOX_DESKTOP_BINARY, window_env(work, *display, service), work / "driver.log");
    session.navigate(packaged_page_url());
    set_field(session, "token", service.token());
    session.click("#init-db");
    ASSERT_EQ(wait_until(session, "return document.querySelector('#log').innerText.includes('--- init-db completed "
                                  "---')"),
              true)
        << text_of(session, "#log");
    ASSERT_EQ(wait_until(session, "return !document.querySelector('#stats-view').hidden"), true);
    session.click("#scheduler-auto-export");
    session.click("#scheduler-toggle");
    ASSERT_EQ(wait_until(session, "return document.querySelector('[data-field=state]').innerText.startsWith('On')"),
              true)
        << text_of(session, "#scheduler-panel");
    session.execute(kRecordProgress);

    // Stopped half way: the first download of one note gets no answer, so the run is still going.
    stall_last_note(service, account);
    const json places = session.execute(kControlPlaces);
    session.click("#scheduler-sync-now");
    ASSERT_EQ(wait_until(session, "return document.querySelector('[data-task=scheduled-sync] progress')?.value > 0"),
              true)
        << text_of(session, "#log");
    EXPECT_EQ(text_of(session, "[data-task=scheduled-sync] strong"), "Scheduled sync");
    EXPECT_EQ(session.execute("return document.querySelector('#sync').disabled"), true);
    EXPECT_EQ(session.execute(kControlPlaces), places);
    EXPECT_EQ(session.execute(kStopsReachable), json::array({true}));
    session.click("[data-stop=scheduled-sync]");
    ASSERT_EQ(wait_until(session, "return document.querySelector('#log').innerText.includes('[Scheduler] Manual sync "
                                  "was stopped')"),
              true)
        << text_of(session, "#log");
    const std::string log = text_of(session, "#log");
    EXPECT_NE(log.find("--- scheduled-sync stopped ---"), std::string::npos) << log;
    EXPECT_EQ(log.find("--- scheduled-export started ---"), std::string::npos) << "no export after a stopped sync";
    EXPECT_EQ(wait_until(session, "return document.querySelector('[data-task=scheduled-sync]') === null && "
                                  "document.querySelector('[data-status=last-attempt]').dataset.state === 'stopped'"),
              true)
        << text_of(session, "#backup-status");
    EXPECT_EQ(session.execute("return document.querySelector('#sync').disabled"), false);

    // The next run goes to the end and exports.
    service.set_faults("{}");
    session.click("#scheduler-sync-now");
    ASSERT_EQ(wait_until(session, "return document.querySelector('#log').innerText.includes('--- scheduled-export "
                                  "completed ---')"),
              true)
        << text_of(session, "#log");
    EXPECT_EQ(wait_until(session, "return document.querySelector('#log').innerText.includes('[Scheduler] Manual sync "
                                  "completed successfully') && document.querySelectorAll('.task-card').length === 0"),
              true)
        << text_of(session, "#log");
    const json tasks = session.execute("return window.__progressTasks");
    EXPECT_NE(std::find(tasks.begin(), tasks.end(), "scheduled-sync"), tasks.end()) << tasks.dump();
    EXPECT_NE(std::find(tasks.begin(), tasks.end(), "scheduled-export"), tasks.end()) << tasks.dump();
    EXPECT_EQ(std::find(tasks.begin(), tasks.end(), "unknown"), tasks.end()) << tasks.dump();
    EXPECT_EQ(wait_until(session, "return document.querySelector('[data-status=last-attempt]').dataset.state === 'ok' "
                                  "&& !document.querySelector('#open-last-export').hidden"),
              true)
        << text_of(session, "#backup-status");
    EXPECT_EQ(session.execute(kControlPlaces), places);
    test::expect_enex_files_parse(work / "data" / "LarkboxTool" / "output");

    // The picture of the README: a wide window with a run of the timer under way.
    session.set_window_size(1920, 1080);
    EXPECT_EQ(wait_until(session, "return window.innerWidth > 1800 && window.innerHeight > 900"), true);
    stall_last_note(service, account);
    service.edit(json{{"action", "change"}, {"kind", "note"},
                      {"guid", json::parse(read_file(account))["notes"].back()["guid"]}, {"set", {{"title", "New"}}}});
    session.click("#scheduler-sync-now");
    // The one changed note's download is held back: its bar stays at 0 of 1.
    ASSERT_EQ(wait_until(session, "return document.querySelector('[data-task=scheduled-sync] .task-label')?.textContent "
                                  "=== '0 of 1 (0%)'"),
              true)
        << text_of(session, "#log");
    session.execute("window.scrollTo(0, 0)");
    save_screenshot(session, "desktop-window-scheduled.png");
    session.click("[data-stop=scheduled-sync]");
    EXPECT_EQ(wait_until(session, "return document.querySelector('[data-task=scheduled-sync]') === null"), true);
}

// A browser sign-in left unfinished can be stopped and gives its port back;
// the next one, finished in the browser, lands on Larkbox's own page and
// creates the backup file in the same step. The consumer key comes from
// LARKBOX_API_DATA, as the README says.
TEST_F(DesktopWindowTest, BrowserSignInStopsFreesItsPortAndCreatesTheFileInOneStep) {
    FakeService service({"--generate-notes", "3", "--seed", "5"});
    std::map<std::string, std::string> env = window_env(work, *display, service);
    env["BROWSER"] = std::string(LARKBOX_TEST_DATA_DIR) + "/desktop/recording_browser.py";
    env["LARKBOX_TEST_BROWSER_DIR"] = work.path().string();
    env["LARKBOX_API_DATA"] = "fake-key:fake-secret";
    const int port = free_loopback_port();

    WebDriverSession session(LARKBOX_DESKTOP_BINARY, env, work / "driver.log");
    session.navigate(packaged_page_url());
    set_field(session, "oauth_port", std::to_string(port));
    session.click("#authorize");
    ASSERT_EQ(wait_until(session, "return document.querySelector('[data-stop=\"sign-in\"]') !== null"), true);
    for (int i = 0; i < 100 && read_file(work / "abandoned.txt").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(read_file(work / "abandoned.txt").empty()) << read_file(work / "driver.log");
    session.click("[data-stop=\"sign-in\"]");
    EXPECT_EQ(wait_until(session, "return document.querySelector('#status').innerText.startsWith('The sign-in was "
                                  "stopped')"),
              true)
        << text_of(session, "#status");
    EXPECT_EQ(session.execute("return document.querySelector('[data-task=\"sign-in\"]') === null"), true);
    EXPECT_TRUE(loopback_port_is_free(port)) << "the stopped sign-in kept its port";

    std::ofstream(work / "follow") << "";
    session.click("#authorize");
    ASSERT_EQ(wait_until(session, "return document.querySelector('#log').innerText.includes('--- init-db completed "
                                  "---')"),
              true)
        << text_of(session, "#log") << text_of(session, "[data-step-error=account]");
    EXPECT_TRUE(fs::exists(work / "data" / "LarkboxTool" / "larkbox.db"));
    EXPECT_EQ(read_file(work / "landing-type.txt"), "text/html; charset=utf-8");
    const std::string landing = read_file(work / "landing.html");
    EXPECT_NE(landing.find("<title>Larkbox"), std::string::npos) << landing;
    EXPECT_NE(landing.find("close this tab"), std::string::npos) << landing;
}

TEST_F(DesktopWindowTest, PageAddressWrittenByHandAndWhatThePageMayHandToTheSystem) {
    // The page under a folder name with a blank, given as a person would type it.
    const fs::path page_dir = work / "my page";
    fs::copy(fs::path(LARKBOX_SOURCE_DIR) / "frontend" / "dist", page_dir, fs::copy_options::recursive);
    // A system opener that only notes what it was asked to open.
    fs::create_directories(work / "bin");
    const fs::path opened = work / "opened.txt";
    std::ofstream(work / "bin" / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(work / "bin" / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::map<std::string, std::string> env = {
        {"DISPLAY", display->name()},
        {"HOME", work.path().string()},
        {"XDG_DATA_HOME", (work / "data").string()},
        {"XDG_RUNTIME_DIR", work.path().string()},
        {"PATH", (work / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
        {"LARKBOX_WEBUI_DEV_URL", "file://" + (page_dir / "index.html").string()},
    };

    WebDriverSession session(LARKBOX_DESKTOP_BINARY, env, work / "driver.log");
    session.navigate("file://" + (work / "my%20page" / "index.html").string());
    EXPECT_EQ(session.execute("return document.title"), "Larkbox");
    const char* call = "return window.larkbox.call(arguments[0], arguments[1]).then(r => r, e => e.message)";
    EXPECT_EQ(session.execute(call, json::array({"get_user_config", nullptr}))["ok"], true);

    // Neither a file outside the application's folders, nor a frame, nor a
    // redirect reaches the system; a link the user clicks does.
    const json refused = session.execute(call, json::array({"open_external_url", "file:///etc/passwd"}));
    EXPECT_EQ(refused["ok"], false) << refused.dump();
    session.execute(R"js(
      const frame = document.createElement('iframe');
      frame.src = 'http://127.0.0.1:65530/framed';
      document.body.append(frame);
      setTimeout(() => { location.href = 'http://127.0.0.1:65530/redirected'; }, 100);
      const link = document.createElement('a');
      link.id = 'outside';
      link.href = 'http://127.0.0.1:65530/clicked';
      link.textContent = 'a link';
      document.body.prepend(link);
    )js");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    session.click("#outside");
    std::string text;
    for (int i = 0; i < 50 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = read_file(opened);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    text = read_file(opened);
    EXPECT_EQ(text, "http://127.0.0.1:65530/clicked\n") << read_file(work / "driver.log");
}

}  // namespace
}  // namespace larkbox::test
