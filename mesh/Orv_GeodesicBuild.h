// Which build of the geodesic library a unit belongs to.
//
// The same geodesic sources make two libraries: orv_geodesic (the volume-to-surface program)
// and orv_geodesic_selvar (the correspondence program). The second defines
// ORV_GEODESIC_SELVAR_BUILD for itself and for everything that links it; this header is the
// only place that reads that definition. In the correspondence build every fast-marching step
// records its frozen vertex in the visited list, the threshold step honours the force-stop
// callback, the threshold reset also resets the vertices left in the front, and the mesh can
// list its visited region (Orv_GeodesicMesh::GetFastMarchingVisitedRegion).
#pragma once

#if defined(ORV_GEODESIC_SELVAR_BUILD)
#define ORV_GEODESIC_CORRESPONDENCE_BUILD 1
#else
#define ORV_GEODESIC_CORRESPONDENCE_BUILD 0
#endif

namespace Orv {

constexpr bool kGeodesicCorrespondenceBuild = ORV_GEODESIC_CORRESPONDENCE_BUILD != 0;

// True when the geodesic library linked into the program is the correspondence build (defined
// in the geodesic library, so it reports the build that was linked, not the one a header saw).
bool GeodesicIsCorrespondenceBuild();

}  // namespace Orv
