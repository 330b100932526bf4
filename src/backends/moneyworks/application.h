// The MoneyWorks automation object, as the export uses it: "Open" a
// document, "Export" a table into a text file, "Quit". On Windows, for a
// document on disk, it is MoneyWorks' own COM object (com_application.h),
// which writes the export itself. Otherwise MoneyWorks runs elsewhere, as a
// Datacentre server, and the object below talks to it over HTTP. DataPath
// then names the document as a URL:
//
//   moneyworks://user:password@host:port/Document.moneyworks?folder=name:password
//
// (also http:// and https://; port 6710 when none is given; user, password
// and folder login percent-encoded). Export asks the server for exactly the
// fields the export reads and writes them as a heading line and one
// tab-separated line per record, each value at the position the export
// reads it from, in Windows-1252.
#ifndef LUMBRA_BACKENDS_MONEYWORKS_APPLICATION_H_
#define LUMBRA_BACKENDS_MONEYWORKS_APPLICATION_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backends/moneyworks/http_client.h"
#include "platform/call_thread.h"
#include "platform/status.h"

namespace lumbra {

class Env;

namespace moneyworks {

// The class name a build with the real automation object asks for.
inline constexpr std::string_view kApplicationClass = "MoneyWorks.Application";
inline constexpr int kDefaultPort = 6710;

// A document on a Datacentre server, as a DataPath URL names it. Texts are
// decoded (no percent escapes left).
struct DocumentUrl {
  bool https = false;
  std::string host;  // an IPv6 address keeps its brackets
  int port = kDefaultPort;
  bool has_login = false;
  std::string user;
  std::string password;
  std::string document;  // "Acme Widgets.moneyworks", or "Shop/Acme.moneyworks" in a folder
  bool has_folder_login = false;
  std::string folder;
  std::string folder_password;

  // "http://host:port" (or https).
  std::string ServerUrl() const;
  // The server and document without any password, for messages.
  std::string Describe() const;
};

// Fails for anything that is not a Datacentre URL naming a document, among
// them every plain file path.
Status ParseDocumentUrl(std::string_view data_path, DocumentUrl* url);

// Every byte outside A-Z, a-z, 0-9 and "-_.~" as %XX.
std::string UrlEncode(std::string_view text);

// The automation object, whichever way it reaches MoneyWorks.
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  virtual Status Open(std::string_view document) = 0;
  // Writes the records of table ("Name", "Account", "Product" or "Job") that
  // match search (empty: all) to the file at path, replacing it.
  virtual Status Export(std::string_view table, std::string_view search,
                        const std::string& path) = 0;
  virtual Status Quit() = 0;
  // Whether Open succeeded and no Quit followed.
  virtual bool IsOpen() const = 0;
};

// The object that reaches a Datacentre.
class Application : public AutomationObject {
 public:
  // env writes the export files; http reaches the server. Both must outlive
  // the object.
  Application(Env* env, HttpClient* http) : env_(env), http_(http) {}

  // Checks that the server answers (its version, which needs no login),
  // learns from the answer whether the folder login is wanted, and remembers
  // the document for the exports that follow.
  Status Open(std::string_view document) override;
  // On failure the file is left as it was.
  Status Export(std::string_view table, std::string_view search,
                const std::string& path) override;
  // Forgets the document and lets go of the connection.
  Status Quit() override;
  bool IsOpen() const override { return document_.has_value(); }

 private:
  // One GET of the open document, with its login, and with the folder login
  // once the server has asked for it (by its version answer, or by refusing
  // a request without it, which is then sent once more).
  Status Request(const std::string& url, HttpResponse* response);

  Env* env_;
  HttpClient* http_;
  std::optional<DocumentUrl> document_;
  bool folder_login_ = false;
};

// Where objects come from: COM's registered class (on Windows, for a
// document on disk), or a Datacentre reached through http.
// COM objects are made and called on com_thread, each call (creation
// included) waited for at most com_limit_ms.
struct ObjectSource {
  Env* env = nullptr;
  HttpClient* http = nullptr;
  bool com = false;
  CallThread* com_thread = nullptr;
  uint64_t com_limit_ms = 0;
};
// The source for a DataPath: COM where the platform has it, unless DataPath
// is a Datacentre URL.
ObjectSource SourceFor(std::string_view data_path, Env* env, HttpClient* http,
                       CallThread* com_thread, uint64_t com_limit_ms);

// A new object of the named class; only kApplicationClass is known.
Status CreateObject(std::string_view class_name, const ObjectSource& source,
                    std::unique_ptr<AutomationObject>* object);
// With an empty path, a new object of the class, as CreateObject; running
// objects and open document files are not attached to.
Status GetObject(std::string_view path, std::string_view class_name, const ObjectSource& source,
                 std::unique_ptr<AutomationObject>* object);

}  // namespace moneyworks
}  // namespace lumbra

#endif  // LUMBRA_BACKENDS_MONEYWORKS_APPLICATION_H_
