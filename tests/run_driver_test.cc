#include "run/run_driver.h"

#include <gtest/gtest.h>

#include "backends/context/backend_names.h"
#include "text/passwords.h"
#include "support/test_util.h"
#include "tables/device_tables.h"

namespace lumbra {
namespace {

std::string TableBytes(std::string_view table) { return test::Coded({std::string(table), "row"}); }

void WriteAllMasterTables(const test::TempDir& dir) {
  for (std::string_view t : kStandardTables) dir.Write(MasterTablePath(t), TableBytes(t));
}

TEST(RunLog, ShowsDataPathWithoutPasswords) {
  const std::pair<const char*, const char*> cases[] = {
      {"moneyworks://ann:s3cr%40t@books.local:6710/Shop.moneyworks?folder=acc:pw",
       "moneyworks://ann:***@books.local:6710/Shop.moneyworks?folder=acc:***"},
      {"http://books.local/Shop.moneyworks", "http://books.local/Shop.moneyworks"},
      {"/srv/books", "/srv/books"},
      {"Driver={PostgreSQL Unicode};Server=db;UID=ann;PWD=x;Database=shop",
       "Driver={PostgreSQL Unicode};Server=db;UID=ann;PWD=***;Database=shop"},
      {"DSN=shop;password=secret", "DSN=shop;password=***"}};
  for (const auto& [path, shown] : cases) EXPECT_EQ(HidePasswords(path), shown);
}

// A failed copy leaves that table alone and the copies after it still run.
TEST(Replication, ServesExactlyTheDeviceFolders2To99AndSurvivesAFailedCopy) {
  test::TempDir dir;
  WriteAllMasterTables(dir);
  for (const char* f : {"2", "99", "05", "100", "0", "x1"}) dir.MakeDir(f);
  dir.Write("5\\Customers.dat", "older");
  dir.Write("7", "a file, not a folder");
  test::FaultEnv env([](std::string_view op, const std::string& path) {
    return op == "CopyFile" && path.ends_with(NativePath("/5/Customers.dat"));
  });
  test::TestRun run(dir, &env);
  RunPass(run.ctx());

  for (std::string device : {"2", "5", "99"}) {
    for (std::string_view t : kStandardTables) {
      std::string expected = device == "5" && t == "Customers" ? "older" : TableBytes(t);
      EXPECT_EQ(dir.Read(device + "\\" + std::string(t) + ".dat"), expected) << device << " " << t;
    }
  }
  for (const char* other : {"05", "100", "0", "x1"}) {
    EXPECT_FALSE(dir.Exists(std::string(other) + "\\Customers.dat")) << other;
  }
  EXPECT_EQ(dir.Read("7"), "a file, not a folder");
  EXPECT_FALSE(dir.Exists("3"));  // device folders are never created
  std::string log = dir.Read("Lumbra.log");
  EXPECT_NE(log.find("device folder 99 served: 11 tables copied"), std::string::npos);
  EXPECT_NE(log.find("device folder 5: copy of Customers.dat failed"), std::string::npos);
}

TEST(Replication, PlaceholderCustomerTableComesAfterTheCopies) {
  test::TempDir dir;
  dir.Write("1\\Suppliers.dat", TableBytes("Suppliers"));
  dir.Write("3\\Customers.dat", "device copy");
  test::TestRun run(dir);
  RunPass(run.ctx());
  EXPECT_EQ(dir.Read("1\\Customers.dat"), "c1\r\n");
  EXPECT_EQ(dir.Read("3\\Customers.dat"), "device copy");
  EXPECT_EQ(dir.Read("3\\Suppliers.dat"), TableBytes("Suppliers"));

  RunPass(run.ctx());  // the next pass hands the placeholder on
  EXPECT_EQ(dir.Read("3\\Customers.dat"), "c1\r\n");
}

TEST(ChooseExport, FollowsTheDispatchOrder) {
  struct Case {
    std::string_view name;
    ExportChoice choice;
  };
  const Case cases[] = {
      {kAuroraBackend, ExportChoice::kAurora},       {kAccessBackend, ExportChoice::kDatabase},
      {kSqlServerBackend, ExportChoice::kDatabase},  {kOdbcBackend, ExportChoice::kDatabase},
      {kQuickBooksDatabaseBackend, ExportChoice::kQuickBooksQbxml},
      {kMyobPremierBackend, ExportChoice::kMyobTextFiles},
      {"MYOBsomething", ExportChoice::kMyobTextFiles}, {"QuickBooks Pro", ExportChoice::kQuickBooksIif},
      {"MoneyWorks Gold", ExportChoice::kMoneyWorks},  {"MoneyWorksX", ExportChoice::kMoneyWorks},
      {"myob", ExportChoice::kNone},                   {"Quickbooks", ExportChoice::kNone},
      {" MS Access\xAE", ExportChoice::kNone},        {"", ExportChoice::kNone}};
  test::TempDir dir;
  test::TestRun run(dir);
  for (const Case& c : cases) {
    run.ctx().BackendName = c.name;
    EXPECT_EQ(ChooseExport(run.ctx()), c.choice) << c.name;
  }
  dir.Write("Filestats.dat", "");
  run.ctx().BackendName = kAuroraBackend;
  EXPECT_EQ(ChooseExport(run.ctx()), ExportChoice::kAurora);  // names are exact
  // Gone first: where names match in any case, writing would keep the old one.
  ASSERT_TRUE(Env::Default()->DeleteFile(dir.Path("Filestats.dat")).ok());
  dir.Write("filestats.dat", "");
  EXPECT_EQ(ChooseExport(run.ctx()), ExportChoice::kMyobOdbc);
  run.ctx().BackendName = "";
  EXPECT_EQ(ChooseExport(run.ctx()), ExportChoice::kMyobOdbc);
}

TEST(Pass, MyobTextBackendCopiesTheReadyMadeTables) {
  test::TempDir dir;
  dir.Write("Lumbra.ini", "appname=MYOB\xAE Premier v9 (text files)\r\n");
  dir.Write("Myob1.dat", "freight bytes");
  dir.Write("1\\PaymentType.dat", "kept");
  dir.MakeDir("4");
  test::TestRun run(dir);
  RunPass(run.ctx());
  EXPECT_EQ(dir.Read("1\\Freight.dat"), "freight bytes");
  EXPECT_EQ(dir.Read("4\\Freight.dat"), "freight bytes");
  EXPECT_EQ(dir.Read("1\\PaymentType.dat"), "kept");  // no Myob2.dat
}

TEST(RunMain, RefusesASecondPassOnTheSameFolderWithoutTouchingIt) {
  EXPECT_EQ(RunMain(Env::Default(), RunOptions{"/nonexistent/lumbra"}), kExitCannotStart);
  test::TempDir dir;
  std::unique_ptr<FileLock> held;
  ASSERT_TRUE(Env::Default()->LockFile(dir.Path("Lumbra.lock"), &held).ok());
  EXPECT_EQ(RunMain(Env::Default(), RunOptions{dir.path()}), kExitAlreadyRunning);
  EXPECT_FALSE(dir.Exists("Lumbra.log"));
  EXPECT_FALSE(dir.Exists("1"));

  held.reset();  // now a pass runs, creating the missing master folder
  EXPECT_EQ(RunMain(Env::Default(), RunOptions{dir.path()}), kExitPassDone);
  EXPECT_EQ(dir.Read("1\\Customers.dat"), "c1\r\n");
  std::string log = dir.Read("Lumbra.log");
  for (std::string said : {"pass started in " + dir.path(), std::string("was missing and has been created"),
                           std::string("pass ended after")}) {
    EXPECT_NE(log.find(said), std::string::npos) << said;
  }
}

// A program file in a folder that holds a project file of its sources.
struct DevelopmentEnv : EnvWrapper {
  explicit DevelopmentEnv(std::string program) : EnvWrapper(Env::Default()), program(std::move(program)) {}
  Status GetProgramPath(std::string* p) override {
    *p = program;
    return Status::OK();
  }
  bool DirExists(const std::string& p) override { return p == kDevelopmentWorkDir || EnvWrapper::DirExists(p); }
  std::string program;
};

TEST(SettleFolders, ProgramFolderUnlessItHoldsAProjectFile) {
  test::TempDir dir;
  DevelopmentEnv env(dir.Path("lumbra"));
  std::string work, program;
  ASSERT_TRUE(SettleFolders(&env, RunOptions{}, &work, &program).ok());
  EXPECT_EQ(work, dir.path());
  EXPECT_EQ(program, dir.path());

  dir.Write("Lumbra.VBP", "");
  ASSERT_TRUE(SettleFolders(&env, RunOptions{}, &work, &program).ok());
  EXPECT_EQ(work, kDevelopmentWorkDir);
  EXPECT_EQ(program, dir.path());

  ASSERT_TRUE(SettleFolders(&env, RunOptions{dir.path()}, &work, &program).ok());
  EXPECT_EQ(work, dir.path());  // --dir is never redirected
}

TEST(RunLog, StartsAfreshPastOneMebibyte) {
  test::TempDir dir;
  dir.Write("Lumbra.log", std::string(RunLog::kRotateSize - 10, 'x'));
  dir.Write("Lumbra.log.1", "oldest");
  RunLog log(Env::Default(), dir.Path("Lumbra.log"));
  log.Write("first line after rotation");
  EXPECT_EQ(dir.Read("Lumbra.log.1").size(), RunLog::kRotateSize - 10);
  std::string fresh = dir.Read("Lumbra.log");
  EXPECT_LT(fresh.size(), 100u);
  EXPECT_TRUE(fresh.ends_with(" first line after rotation\r\n"));
}

}  // namespace
}  // namespace lumbra
