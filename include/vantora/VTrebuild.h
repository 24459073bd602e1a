// Rebuilding the site database of a site from its documents and RCS files,
// for a site whose database is damaged, half changed or lost.
//
// The new database is built in a fresh folder inside the control directory
// while the old files stay where they are, untouched; only when it is
// complete are its files renamed over the old ones, under the old stores'
// locks.  A rebuild that fails or is interrupted leaves the old files (and
// a folder "rebuild.*" that vtadmin doctor reports).  The client walks the
// document tree itself, as for recording:
//
//   VTrebuildBegin(vt);
//   for each document: vt.updateDB(file, &st); VTrebuildLock(vt, path);
//   VTrebuildFinish(vt);            // or VTrebuildAbandon(vt)
//
// Documents are recorded without being checked in (updateDB), so a rebuild
// never makes revisions.  One thread; the site object is used by nothing
// else meanwhile.
#ifndef VANTORA_VTREBUILD_H
#define VANTORA_VTREBUILD_H

class VT;

// Starts the rebuild: a fresh, empty database in a new folder
// ".vantora/rebuild.XXXXXX", which the site object `vt` uses from now on
// (its old database object is closed).  `vt` needs its configuration (a
// site with status 0 or 117, or one whose stores cannot be opened).
// Returns 0, or -1 with vt.status VT_ENOSITE (no configuration) or
// VT_EFAILED (the folder or the files cannot be made).
int VTrebuildBegin(VT &vt);

// Records in the new database the lock that RCS holds on the document of
// site path `path`, when the site uses version control and the document's
// RCS file has one: the site user named in the RCS file, or the login that
// holds the lock.  Returns 1 when a lock was recorded, 0 when there is none,
// -1 when it cannot be recorded (vt.status says why).
int VTrebuildLock(VT &vt, const char *path);

// Ends the rebuild: sets every document's links digit, forces the new files
// to the disk, and renames them over the old ones (a folder or FIFO in
// place of an old store is put aside or removed first).  The site object
// then uses the site's database again.  Returns 0, or -1 with vt.status
// set; on failure the old files stay and the new folder is removed.
int VTrebuildFinish(VT &vt);

// Gives the rebuild up: removes the new folder and its files, and points
// the site object at the old database again.
void VTrebuildAbandon(VT &vt);

#endif
