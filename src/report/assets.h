// The files the report page is made of, carried inside the library: the
// page's template, its script and styles (src/report/assets/), and the 3D
// viewer, 3Dmol.js (BSD-3-Clause), which the build fetches at a pinned
// version with npm.  Built into the library at build time.
#pragma once

#include <string_view>

namespace talwick {

// The bytes of an asset: "report.html", "report.css", "report.js",
// "3Dmol-min.js", "3Dmol-LICENSE".  Empty when the build holds no such asset
// (the viewer, when npm could not fetch it).
std::string_view ReportAsset(std::string_view name);

}  // namespace talwick
