#pragma once

// Backups of the whole shop: the rows of a backup document are read and restored here;
// a restore or a wipe replaces the database file through AppDatabase::recreate. The
// registry hands it out as a RepositoryHandle<BackupRepository>.
class BackupRepository {};
