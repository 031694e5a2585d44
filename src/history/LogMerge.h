// Merges another process's changes to the log file into this process's history list before a save.
#pragma once

#include "history/LogRecord.h"

#include <QList>

// The history list to save when another process changed the log file since this one last read or wrote it.
// base: the records the file held then; ours: this process's list now; theirs: the records in the file now.
// Records the other process removed are removed, the ones it added follow the ones both know, and the ones
// this process added come last. A comment only one side changed keeps that change (ours when both did).
// When theirs is not the whole file (a damaged file), what it lacks is not taken as removed.
QList<LogRecord> mergeLogRecords(const QList<LogRecord> &base, const QList<LogRecord> &ours,
                                 const QList<LogRecord> &theirs, bool theirsWhole);
