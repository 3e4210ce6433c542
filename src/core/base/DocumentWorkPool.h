#pragma once
// Work that may wait for a document (its lock, a page's check, a long
// drawing) runs on this pool, never on Qt's shared one: Qt fills large areas
// and converts images on the shared pool from the window's thread and waits
// for it, so a shared pool full of waiting jobs froze the window (a machine
// of two cores has two threads there).

class QThreadPool;

QThreadPool* documentWorkPool();
