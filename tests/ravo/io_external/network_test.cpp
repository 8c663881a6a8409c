// Downloads from servers started on the loopback address: http, https with a certificate that
// the test's own authority signs, error statuses, dropped connections, redirections and the
// names the local files get.
#include "ravo/core/ravo.h"
#include "ravo/io_external/network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A small server in Python: files of its folder by GET, "/missing" as 404, "/drop" closes the
// connection, "/empty" answers with no content, "/moved" redirects to "/a.txt"; over TLS when a
// certificate is given.  It writes its port into "port" and stops when the test ends.
const char *const server_script = R"PY(
import http.server, os, socket, ssl, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == '/drop':
            self.connection.shutdown(socket.SHUT_RDWR); return
        if self.path == '/empty':
            self.send_response(200); self.send_header('Content-Length', '0'); self.end_headers(); return
        if self.path == '/moved':
            self.send_response(302); self.send_header('Location', '/a.txt'); self.end_headers(); return
        return super().do_GET()
os.chdir(sys.argv[1])
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
if len(sys.argv) > 2:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
open('port.tmp', 'w').write(str(server.server_address[1])); os.rename('port.tmp', 'port')
server.serve_forever()
)PY";

struct Server {
  std::string dir;
  pid_t pid = -1;
  int port = 0;
  Server(const std::string &folder, const std::string &cert = "", const std::string &key = "") : dir(folder) {
    std::ofstream(dir + "/server.py") << server_script;
    pid = fork();
    if (!pid) {
      if (cert.empty()) execl("/usr/bin/python3", "python3", (dir + "/server.py").c_str(), dir.c_str(), (char *)nullptr);
      else
        execl("/usr/bin/python3", "python3", (dir + "/server.py").c_str(), dir.c_str(), cert.c_str(), key.c_str(),
              (char *)nullptr);
      _exit(127);
    }
    for (int k = 0; k < 200 && !fs::exists(dir + "/port"); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream(dir + "/port") >> port;
  }
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string url(const char *scheme, const std::string &path) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
  }
};

std::string temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "ravo_network_XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string download(const std::string &url) {
  char local[256];
  ravo::SilenceGuard quiet;
  ravo::load_network(url.c_str(), local);
  std::ifstream in(local, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(local);
  return text.str();
}

std::string failure(const std::string &url) {
  try {
    download(url);
  } catch (const RavoIOException &e) {
    return e.what();
  }
  return "";
}

} // namespace

TEST(Network, HttpDownloadsErrorsAndNames) {
  const std::string dir = temp_dir();
  std::ofstream(dir + "/a.txt") << "hello";
  std::ofstream(dir + "/photo.JPG") << "jpeg?";
  const Server server(dir);
  ASSERT_GT(server.port, 0);
  EXPECT_EQ(download(server.url("http", "/a.txt")), "hello");
  EXPECT_EQ(download(server.url("http", "/moved")), "hello");
  for (const char *path : {"/missing", "/drop", "/empty"}) {
    const std::string url = server.url("http", path);
    EXPECT_EQ(failure(url), "ravo::load_network(): Failed to load file '" + url + "' with libcurl.") << path;
  }
  // The local name keeps a short extension, with characters unfit for names replaced.
  char local[256];
  ravo::load_network(server.url("http", "/photo.JPG").c_str(), local);
  EXPECT_EQ(fs::path(local).extension(), ".JPG");
  std::remove(local);
  // Nothing is left behind by the failures, and other protocols are refused.
  EXPECT_NE(failure("file:///etc/hostname").find("Failed to load file"), std::string::npos);
  EXPECT_NE(failure("ftp://127.0.0.1:1/x").find("Failed to load file"), std::string::npos);
  EXPECT_THROW(ravo::load_network(nullptr, local), RavoArgumentException);
  EXPECT_THROW(ravo::load_network("http://x", nullptr), RavoArgumentException);
  fs::remove_all(dir);
}

TEST(Network, HttpsVerifiesTheCertificate) {
  if (std::system("command -v openssl > /dev/null 2>&1")) GTEST_SKIP() << "openssl is not installed";
  const std::string dir = temp_dir();
  std::ofstream(dir + "/a.txt") << "secret";
  const std::string key = dir + "/key.pem", cert = dir + "/cert.pem";
  ASSERT_EQ(0, std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key + "' -out '" + cert +
                            "' -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 > /dev/null 2>&1")
                               .c_str()));
  const Server server(dir, cert, key);
  ASSERT_GT(server.port, 0);
  const std::string url = server.url("https", "/a.txt");
  // An authority nobody trusts: refused.  The test's own authority, through the usual variable: read.
  unsetenv("SSL_CERT_FILE");
  EXPECT_NE(failure(url).find("Failed to load file"), std::string::npos);
  setenv("SSL_CERT_FILE", cert.c_str(), 1);
  EXPECT_EQ(download(url), "secret");
  EXPECT_EQ(download(server.url("https", "/moved")), "secret");
  unsetenv("SSL_CERT_FILE");
  fs::remove_all(dir);
}
