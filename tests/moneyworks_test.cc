#include "backends/moneyworks/moneyworks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backends/moneyworks/application.h"
#include "backends/moneyworks/http_client.h"
#include "text/cp1252.h"
#include "platform/com_object.h"
#include "text/lines.h"
#include "run/run_driver.h"
#include "text/text_fields.h"
#include "support/http_test_server.h"
#include "support/test_util.h"

namespace lumbra {
namespace {

using Lines = std::vector<std::string>;

// "Admin:Document:s3cret p@ss" and "Shop:Datacentre:f:p", encoded by hand.
constexpr char kDocumentLogin[] = "Basic QWRtaW46RG9jdW1lbnQ6czNjcmV0IHBAc3M=";
constexpr char kFolderLogin[] = "Basic U2hvcDpEYXRhY2VudHJlOmY6cA==";
constexpr char kLogin[] = "Admin:s3cret%20p%40ss";

// A parameter's value in an export request.
std::string Param(std::string_view target, const std::string& name) {
  size_t at = target.find(name + "=");
  if (at == std::string_view::npos) return "";
  at += name.size() + 1;
  return std::string(target.substr(at, target.find('&', at) - at));
}

// A Datacentre server holding one document. It answers the exports of its
// tables Name, Account, Product and Job with tests/data/moneyworks/exports/
// <table>.txt, the document's records (UTF-8, as the server sends them)
// through the report layouts this system asks for, which the export test
// checks against tests/data/moneyworks/requests.txt.
class FakeDatacentre {
 public:
  std::string Url(std::string_view login = kLogin, std::string_view query = "") const {
    return "moneyworks://" + std::string(login) + "@127.0.0.1:" + std::to_string(server_.port()) +
           "/Acme%20Widgets.moneyworks" + std::string(query);
  }
  std::vector<test::HttpRequest> requests() const { return server_.requests(); }
  int port() const { return server_.port(); }

  // Set before the first request; the server thread only reads them.
  std::string document = "Acme%20Widgets.moneyworks";  // as the request names it
  bool folder_required = false;
  bool quiet_version = false;  // the version answer keeps the folder login to itself
  std::map<std::string, test::HttpReply> replies;  // a table's answer, replaced

 private:
  std::string ServerHeader(bool announce = true) const {
    return folder_required && announce ? "MoneyWorks_Datacentre/9.1 REST/9.1 Login_Required"
                                       : "MoneyWorks_Datacentre/9.1 REST/9.1";
  }

  test::HttpReply Handle(const test::HttpRequest& r) {
    if (r.target == "/REST//version") {
      return {200, {{"Server", ServerHeader(!quiet_version)}}, "9.1.4"};
    }
    if (!r.target.starts_with("/REST/" + document + "/export/")) {
      return {404, {{"Server", ServerHeader()}}, "[ERROR] No such document"};
    }
    std::vector<std::string> logins = r.Values("Authorization");
    if (folder_required && std::ranges::count(logins, kFolderLogin) == 0) {
      return {401, {{"Server", ServerHeader()}}, ""};
    }
    if (std::ranges::count(logins, kDocumentLogin) == 0) {
      return {401, {{"Server", ServerHeader()}}, "[ERROR] Login failed"};
    }
    std::string name = Param(r.target, "table");
    if (auto reply = replies.find(name); reply != replies.end()) return reply->second;
    if (!Param(r.target, "search").empty() ||
        !std::set<std::string>{"Name", "Account", "Product", "Job"}.contains(name)) {
      return {200, {}, "[ERROR] bad request"};
    }
    return {200, {{"Server", ServerHeader()}}, test::TestData("moneyworks/exports/" + name + ".txt")};
  }

  test::HttpTestServer server_{[this](const test::HttpRequest& r) { return Handle(r); }};
};

// The decoded lines of "1\<table>.dat"; empty when there is no such file.
Lines Table(const test::TempDir& dir, std::string_view table) {
  Lines rows;
  for (const std::string& line : SplitLines(dir.Read("1\\" + std::string(table) + ".dat"))) {
    rows.push_back(DecodeLine(line));
  }
  return rows;
}

// The ways to MoneyWorks: a Datacentre over HTTP, on every platform, and on
// Windows MoneyWorks' own COM object, played by the fake component
// (tests/fakes), whose "document" is the folder of exports below, as
// MoneyWorks writes them (tests/data/moneyworks/scratch).
enum class Way { kDatacentre, kCom };
std::vector<Way> Ways() {
  if (ComAvailable()) return {Way::kDatacentre, Way::kCom};
  return {Way::kDatacentre};
}
const char* Name(Way way) { return way == Way::kCom ? "COM" : "Datacentre"; }
const std::string kScratchExports =
    std::string(LUMBRA_SOURCE_DIR) + "/tests/data/moneyworks/scratch";

void Export(const test::TempDir& dir, const std::string& data_path, long silence_ms = 5000) {
  dir.MakeDir("1");  // the run driver sees to it before any export
  test::TestRun run(dir);
  run.ctx().DataPath = data_path;
  run.ctx().time_limits.http_seconds = static_cast<int>(std::max(silence_ms / 1000, 1L));
  auto http = moneyworks::NewHttpClient({.silence_ms = silence_ms});
  ExportMoneyWorks(run.ctx(), http.get());
}

TEST(MoneyWorksUrl, ReadsEveryFormOfDataPath) {
  moneyworks::DocumentUrl url;
  ASSERT_TRUE(moneyworks::ParseDocumentUrl(
                  "MoneyWorks://Ann%20B:p%3Aw%40d@books.local/Shop%2FAcme%20Widgets.moneyworks"
                  "?x=1&folder=Shop:f%26p",
                  &url)
                  .ok());
  EXPECT_FALSE(url.https);
  EXPECT_EQ(url.ServerUrl(), "http://books.local:6710");
  EXPECT_EQ(url.user, "Ann B");
  EXPECT_EQ(url.password, "p:w@d");
  EXPECT_EQ(url.document, "Shop/Acme Widgets.moneyworks");
  EXPECT_TRUE(url.has_folder_login);
  EXPECT_EQ(url.folder, "Shop");
  EXPECT_EQ(url.folder_password, "f&p");
  EXPECT_EQ(url.Describe().find("p:w@d"), std::string::npos);

  ASSERT_TRUE(moneyworks::ParseDocumentUrl("https://[::1]:443/Acme.moneyworks ", &url).ok());
  EXPECT_EQ(url.ServerUrl(), "https://[::1]:443");
  EXPECT_FALSE(url.has_login);
  EXPECT_FALSE(url.has_folder_login);

  ASSERT_TRUE(moneyworks::ParseDocumentUrl("http://clerk@10.0.0.5:8080/A.moneyworks", &url).ok());
  EXPECT_EQ(url.ServerUrl(), "http://10.0.0.5:8080");
  EXPECT_TRUE(url.has_login);
  EXPECT_EQ(url.password, "");
}

TEST(MoneyWorksUrl, RefusesWhatIsNotADatacentreDocument) {
  moneyworks::DocumentUrl url;
  for (const char* bad :
       {"C:\\Books\\Acme Widgets.mwd3", "/srv/books/Acme.moneyworks", "", "moneyworks://host",
        "moneyworks://host/", "moneyworks://:pw@/Acme", "moneyworks://host:0/A",
        "moneyworks://host:99999/A", "moneyworks://host:12a/A", "moneyworks://[::1/A",
        "ftp://host/A", "moneywork://Admin:pw@host/A"}) {
    Status s = moneyworks::ParseDocumentUrl(bad, &url);
    EXPECT_FALSE(s.ok()) << bad;
    EXPECT_EQ(s.message().find("pw"), std::string::npos) << bad;  // no password in messages
  }
}

TEST(MoneyWorksText, Utf8BecomesWindows1252) {
  EXPECT_EQ(Utf8ToCp1252("Caf\xC3\xA9 \xE2\x82\xAC 5 \xE2\x80\x94 \xC5\xA0"),
            "Caf\xE9 \x80 5 \x97 \x8A");
  // Characters the code page lacks, and malformed bytes, become "?": a
  // snowman, a 4-byte emoji, a lone continuation byte, an overlong "/", an
  // encoded surrogate, a sequence cut off at the end.
  EXPECT_EQ(Utf8ToCp1252("\xE2\x98\x83|\xF0\x9F\x98\x80|\x80|\xC0\xAF|\xED\xA0\x80|\xE2\x82"),
            "?|?|?|??|???|??");
}

TEST(MoneyWorksExport, TurnsTheFourExportsIntoDeviceTables) {
  for (Way way : Ways()) {
    FakeDatacentre server;
    test::TempDir dir;
    test::ScopedEnvVar com_log(test::kFakeComLog, dir.Path("com.log"));
    Export(dir, way == Way::kCom ? kScratchExports : server.Url());

    // Expected in tests/data/moneyworks/tables. Customers: the address is
    // trimmed as part of the whole row, so a blank before an address whose
    // first part is empty stays.
    for (std::string table :
         {"Customers", "Suppliers", "Accounts", "StockItems", "Activity", "Jobs"}) {
      EXPECT_EQ(Table(dir, table),
                SplitLines(test::TestData("moneyworks/tables/" + table + ".txt")))
          << Name(way) << " " << table;
    }
    // The scratch file stays behind, holding the jobs export.
    EXPECT_EQ(dir.Read("tempdb.dat"), test::TestData("moneyworks/scratch/Job.txt")) << Name(way);

    if (way == Way::kCom) {
      // An object made and let go, then the one used, late-bound by name.
      const std::string scratch = dir.Path("tempdb.dat");
      EXPECT_EQ(SplitLines(dir.Read("com.log")),
                (Lines{"Create\tMoneyWorks.Application", "Release\tMoneyWorks.Application",
                       "Create\tMoneyWorks.Application", "Open\t" + kScratchExports,
                       "Export\tName\t\t" + scratch, "Export\tAccount\t\t" + scratch,
                       "Export\tProduct\t\t" + scratch, "Export\tJob\t\t" + scratch, "Quit",
                       "Release\tMoneyWorks.Application"}));
      continue;
    }
    // The version, asked without a login, then the four exports, each asking for its
    // fields by report layout (tests/data/moneyworks/requests.txt).
    std::vector<test::HttpRequest> requests = server.requests();
    Lines targets;
    for (const test::HttpRequest& request : requests) targets.push_back(request.target);
    EXPECT_EQ(targets, SplitLines(test::TestData("moneyworks/requests.txt")));
    EXPECT_TRUE(requests.at(0).Values("Authorization").empty());
    for (size_t i = 1; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].Values("Authorization"), Lines{kDocumentLogin});
    }
    // Each export is written as MoneyWorks itself writes it.
    auto http = moneyworks::NewHttpClient();
    moneyworks::Application mw(Env::Default(), http.get());
    ASSERT_TRUE(mw.Open(server.Url()).ok());
    for (std::string table : {"Name", "Account", "Product", "Job"}) {
      ASSERT_TRUE(mw.Export(table, "", dir.Path(table + ".txt")).ok());
      EXPECT_EQ(dir.Read(table + ".txt"), test::TestData("moneyworks/scratch/" + table + ".txt"))
          << table;
    }
  }
}

// Values that hold line breaks, records cut short, stray bytes: each record
// is read as far as it goes.
TEST(MoneyWorksExport, ReadsOddAnswersAsFarAsTheyGo) {
  FakeDatacentre server;
  server.replies["Job"] = {
      200, {}, "\xEF\xBB\xBFJ2\tline one\nline two\tC\x01\t2024\t\r\n\r\nJ3\t\xFF\r\n"};
  test::TempDir dir;
  Export(dir, server.Url());
  EXPECT_EQ(Table(dir, "Jobs"), (Lines{"Jobno\tName\tCustomer\tStart\tFinish",
                                       "J2\tline one line two\tC\x01\t2024\t", "J3\t?\t\t\t"}));
}

TEST(MoneyWorksExport, LogsInToTheFolderWhenTheServerAsks) {
  for (bool quiet_version : {false, true}) {
    FakeDatacentre server;
    server.folder_required = true;
    server.quiet_version = quiet_version;
    test::TempDir dir;
    Export(dir, server.Url(kLogin, "?folder=Shop:f%3Ap"));
    EXPECT_EQ(Table(dir, "Accounts").size(), 2u) << quiet_version;
    EXPECT_EQ(Table(dir, "Jobs").size(), 2u) << quiet_version;
    // Told by the version answer, every export carries both logins; told
    // only by a refusal, the first export is tried again with both.
    std::vector<test::HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), quiet_version ? 6u : 5u);
    if (quiet_version) {
      EXPECT_EQ(requests[1].Values("Authorization"), Lines{kDocumentLogin});
      EXPECT_EQ(requests[2].target, requests[1].target);
    }
    for (size_t i = quiet_version ? 2 : 1; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].Values("Authorization"),
                (Lines{kFolderLogin, kDocumentLogin}));
    }
  }

}

// A wrong login, or a folder login the server wants and the URL lacks.
TEST(MoneyWorksExport, RefusedLoginLeavesEveryTableAlone) {
  for (bool folder_required : {false, true}) {
    FakeDatacentre server;
    server.folder_required = folder_required;
    test::TempDir dir;
    dir.Write("1\\Customers.dat", "earlier");
    // The staging file of the intake is not mistaken for an export.
    dir.Write("tempdb.dat", "heading\r\nGHOST\tGhost\r\n");
    Export(dir, server.Url(folder_required ? kLogin : "Admin:wrong"));
    EXPECT_EQ(dir.Read("1\\Customers.dat"), "earlier");
    for (std::string_view table : {"Suppliers", "Accounts", "StockItems", "Activity", "Jobs"}) {
      EXPECT_FALSE(dir.Exists("1\\" + std::string(table) + ".dat")) << table;
    }
    EXPECT_FALSE(dir.Exists("tempdb.dat"));
    EXPECT_NE(dir.Read("Lumbra.log")
                  .find(folder_required ? "folder login" : "HTTP 401 [ERROR] Login failed"),
              std::string::npos);
  }
}

// An export that fails writes no scratch file, so deleting it fails too and
// the next section reads nothing either; the one after that is read again.
// The COM object that never answers is not called again: every later
// section is lost.
TEST(MoneyWorksExport, AFailedExportCostsItsSectionAndTheNext) {
  struct Case {
    const char* table;
    test::HttpReply reply;
    std::vector<std::string_view> written, lost;
    const char* logged;
    bool hangs() const { return reply.mode == test::HttpReply::Mode::kSilent; }
  };
  const Case cases[] = {
      {"Name", {500, {}, "oops"}, {"StockItems", "Activity", "Jobs"},
       {"Customers", "Suppliers", "Accounts"}, "Name export not read"},
      {"Name", {200, {}, "", test::HttpReply::Mode::kSilent}, {"StockItems", "Activity", "Jobs"},
       {"Customers", "Suppliers", "Accounts"}, "timed out"},
      {"Account", {200, {}, "[ERROR] Table is locked"}, {"Customers", "Suppliers", "Jobs"},
       {"Accounts", "StockItems", "Activity"}, "Table is locked"},
      {"Product", {200, {}, std::string(4000, 'x'), test::HttpReply::Mode::kCutShort},
       {"Customers", "Suppliers", "Accounts"}, {"StockItems", "Activity", "Jobs"}, "Product"},
  };
  for (Way way : Ways()) {
    for (const Case& c : cases) {
      FakeDatacentre server;
      server.replies[c.table] = c.reply;
      // The fake object fails that table's export, saying why, or hangs.
      const bool com = way == Way::kCom;
      test::ScopedEnvVar fail(test::kFakeMoneyWorksFail,
                              !com ? "" : std::string(c.table) + (c.hangs() ? ":hang" : ""));
      std::vector<std::string_view> written = c.written, lost = c.lost;
      if (com && c.hangs()) {
        lost.insert(lost.end(), written.begin(), written.end());
        written.clear();
      }
      test::TempDir dir;
      auto start = std::chrono::steady_clock::now();
      Export(dir, way == Way::kCom ? kScratchExports : server.Url(), /*silence_ms=*/1000);
      if (test::TimingIsMeaningful()) {  // the time limit holds
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
      }
      for (std::string_view t : written) {
        EXPECT_GT(Table(dir, t).size(), 1u) << Name(way) << " " << c.table << " " << t;
      }
      for (std::string_view t : lost) {
        EXPECT_FALSE(dir.Exists("1\\" + std::string(t) + ".dat"))
            << Name(way) << " " << c.table << " " << t;
      }
      // The object's own description, and its error code.
      const std::string logged =
          !com        ? c.logged
          : c.hangs() ? "MoneyWorks did not answer within 1 s (the call has not returned)"
                      : "The " + std::string(c.table) +
                            " table could not be exported (HRESULT 0x80040408)";
      EXPECT_NE(dir.Read("Lumbra.log").find(logged), std::string::npos) << logged;
    }
  }
}

// Only silence counts: an answer that keeps coming, however slowly, is taken
// whole; "httptimeout=" sets how much silence a pass puts up with.
TEST(MoneyWorksExport, SlowAnswersAreTakenSilentOnesGivenUp) {
  FakeDatacentre server;
  server.replies["Product"] = {200, {}, test::TestData("moneyworks/exports/Product.txt"),
                               test::HttpReply::Mode::kSlow, /*pause_ms=*/400};
  server.replies["Job"] = {200, {}, "", test::HttpReply::Mode::kSilent};
  test::TempDir dir;
  dir.Write("Lumbra.ini", "appname=MoneyWorks Gold\r\nhttptimeout=1\r\npath=" + server.Url() + "\r\n");
  test::TestRun run(dir);
  auto start = std::chrono::steady_clock::now();
  RunPass(run.ctx());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(Table(dir, "StockItems"), SplitLines(test::TestData("moneyworks/tables/StockItems.txt")));
  EXPECT_FALSE(dir.Exists("1\\Jobs.dat"));
  EXPECT_NE(dir.Read("Lumbra.log").find("nothing received for 1 s"), std::string::npos);
}

TEST(MoneyWorksPass, SettingsNameTheServerAndTheDevicesGetTheTables) {
  for (Way way : Ways()) {
    FakeDatacentre server;
    server.document = "Acme%20Widgets.mwd3";  // what a DataPath ending in "/" names
    test::TempDir dir;
    dir.Write("2\\transact.xml", "20240105    Messages\tText\thello\r\n");
    const std::string path =
        way == Way::kCom ? kScratchExports
                         : "moneyworks://" + std::string(kLogin) + "@127.0.0.1:" +
                               std::to_string(server.port()) + "/";
    dir.Write("Lumbra.ini", "appname=MoneyWorks Gold\r\npath=" + path + "\r\n");
    test::TestRun run(dir);
    RunPass(run.ctx());
    EXPECT_EQ(Table(dir, "Customers").size(), 2u) << Name(way);
    EXPECT_EQ(dir.Read("2\\StockItems.dat"), dir.Read("1\\StockItems.dat")) << Name(way);
    if (way == Way::kDatacentre) {
      EXPECT_EQ(server.requests().back().target.substr(0, 30), "/REST/Acme%20Widgets.mwd3/expo");
    }
    // The intake's staging file gave way to the exports; the last one stays.
    EXPECT_FALSE(dir.Exists("2\\transact.xml")) << Name(way);
    EXPECT_TRUE(dir.Read("tempdb.dat").starts_with("Code\tDescription\t\tClient\t")) << Name(way);
  }
}

TEST(MoneyWorksPass, ServerDownOrAFileOnDiskExportsNothing) {
  // Port 1 is privileged, so nothing of ours listens there.
  for (std::string data_path : {"moneyworks://Admin:pw@127.0.0.1:1/A.moneyworks",
                                "C:\\Books\\Acme Widgets.mwd3"}) {
    test::TempDir dir;
    dir.Write("Lumbra.ini", "appname=MoneyWorks Gold\r\npath=" + data_path + "\r\n");
    dir.Write("1\\Jobs.dat", "earlier jobs");
    test::TestRun run(dir);
    RunPass(run.ctx());
    EXPECT_EQ(dir.Read("1\\Jobs.dat"), "earlier jobs") << data_path;
    EXPECT_EQ(dir.Read("1\\Customers.dat"), "c1\r\n") << data_path;  // the placeholder
    std::string log = dir.Read("Lumbra.log");
    EXPECT_NE(log.find("document not opened"), std::string::npos) << data_path;
    EXPECT_NE(log.find("Job export not read"), std::string::npos) << data_path;
  }
}

}  // namespace
}  // namespace lumbra
