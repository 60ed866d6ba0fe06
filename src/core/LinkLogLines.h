// The loopback link's components write their lines ("pdrix: ...": settings that cannot be used, route table
// problems, controllers that cannot be reached) to standard error; a gateway run as a service keeps only its
// log file, so they go there too.
#pragma once

// From now on every line of the link's components also goes to the log file (when the log mode writes one).
void CopyLinkLinesToLogFile();
