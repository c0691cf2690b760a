#pragma once

#include <string>
#include <string_view>

namespace wrenlow {

// The page server: every path outside "/wrenlow/" is answered from the files
// stored inside the program under "/wrenlow/", by exact name. Nothing is read
// from disk and no path is normalised, so only stored files can ever be served.
// Stateless; runs on any thread.
class InterfaceServlet {
public:
    struct Reply {
        unsigned status = 404;
        std::string contentType;  // empty for the 404, which has no body either
        std::string_view bytes;   // the stored file, alive for the whole process
    };

    // The answer to a GET of this (decoded) request path: "/" and "" mean
    // "/index.html".
    static Reply doGet(std::string_view path);

    // The content type for a stored file's name: the page server's own table on
    // the lower-cased name first, then the common extension table.
    static std::string getContentTypeFor(std::string_view name);
};

}  // namespace wrenlow
