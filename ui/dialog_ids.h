#pragma once
// Control ids of the main dialog and the password dialog, as their templates carry them.

constexpr int IdInfoText = 101;
constexpr int IdOverwriteCheck = 102;
constexpr int IdCommandLine = 103;
constexpr int IdHelp = 104;
constexpr int IdFolderLabel = 105;
constexpr int IdFolderField = 106;
constexpr int IdStatusLine = 109;
constexpr int IdCommandCheck = 111;
constexpr int IdAbout = 112;
constexpr int IdRunArchiver = 113;
constexpr int IdBrowse = 115;
constexpr int IdMeter = 201;
constexpr int IdUnzip = 1;   // IDOK
constexpr int IdClose = 2;   // IDCANCEL

constexpr unsigned MeterSetRange = 0x0400;
constexpr unsigned MeterGetRange = 0x0401;
constexpr unsigned MeterSetPos = 0x0402;
constexpr unsigned MeterGetPos = 0x0403;

constexpr unsigned RevealTimerId = 69;

// The password dialog.
constexpr int IdPasswordText = 401;
constexpr int IdPasswordField = 402;
