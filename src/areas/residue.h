// The temporary files a killed run leaves in an area's directory: complete
// or half-written copies under this program's temporary names, never
// renamed onto a message or packet name. The next run that holds the area's
// lock removes them.
#pragma once

#include <string>

namespace pelmar {

class Services;

// Removes every "plmktmp.*" file of `directory` (ending in the separator)
// that no writer holds: a writer keeps its temporary file locked until it
// is renamed or gone (this run's own too). Each removal is logged.
void RemoveResidue(Services& services, const std::string& directory);

// The same for an area this run only writes into (and so never locks): done
// only when no other run holds the area's lock at this moment.
void RemoveResidueUnlessHeld(Services& services, const std::string& directory);

}  // namespace pelmar
