// Downloads of http and https addresses into temporary files, through libcurl: certificates
// verified, http and https only, bounded redirections and stall time, HTTP errors as failures.
#include "ravo/io_external/network.h"

#include "ravo/core/exception.h"
#include "ravo/core/file.h"
#include "ravo/core/messages.h"
#include "ravo/core/system.h"
#include "ravo/core/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <string>

namespace ravo {

namespace {

// The extension that the local file keeps: the text after the address's last dot when it is
// short and not a script's, with the characters that cannot stand in a file name replaced.
std::string local_extension(const char *url) {
  const char *const dot = std::strrchr(url, '.');
  if (!dot || !dot[1]) return std::string();
  std::string extension(dot);
  if (extension.size() > 15 || !compare_nocase(extension.c_str() + 1, "cgi", 3)) return std::string();
  for (char &c : extension)
    if (std::strchr("<>:\"/\\|?*", c)) c = '_';
  return extension;
}

void initialise_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

char *load_network(const char *url, char *filename_local) {
  if (!url) throw RavoArgumentException("ravo::load_network(): Specified URL is (null).");
  if (!filename_local) throw RavoArgumentException("ravo::load_network(): Specified destination string is (null).");
  *filename_local = 0;
  const std::string local = create_temporary_file("", local_extension(url).c_str());
  if (local.size() > 255) {
    std::remove(local.c_str());
    throw RavoIOException("ravo::load_network(): Failed to load file '%s' with libcurl.", url);
  }
  std::memcpy(filename_local, local.c_str(), local.size() + 1);
  bool complete = false;
  {
    const SilenceGuard quiet;
    try {
      initialise_curl();
      if (CURL *const curl = curl_easy_init()) {
        std::FILE *const file = ravo::fopen(local.c_str(), "wb");
        // Large blocks: a local transfer then runs at the speed of the disk, not of the calls.
        std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
        const bool secure = !compare_nocase(url, "https://", 8);
        curl_easy_setopt(curl, CURLOPT_URL, url);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, nullptr);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        // Only web addresses, never another protocol; an https download is never redirected to
        // plain http.  An error status is a failure, not content; a stalled transfer ends.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
        // A certificate bundle named by the usual variable replaces the system's (for a private
        // authority); verification itself is never switched off.
        if (const char *const bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle)
          curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
        if (std::strchr(url, '?')) curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        const CURLcode result = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        const bool closed = ravo::fclose(file) == 0;
        complete = result == CURLE_OK && size > 0 && closed;
      }
    } catch (const RavoException &) {
      complete = false;
    }
  }
  if (!complete) {
    std::remove(local.c_str());
    throw RavoIOException("ravo::load_network(): Failed to load file '%s' with libcurl.", url);
  }
  return filename_local;
}

} // namespace ravo
