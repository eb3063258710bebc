/*
 * Lets callers query the kGeodesicCorrespondenceBuild setting through a function call.
 */
#include "Orv_GeodesicBuild.h"

namespace Orv {

bool GeodesicIsCorrespondenceBuild() { return kGeodesicCorrespondenceBuild; }

}  // namespace Orv
