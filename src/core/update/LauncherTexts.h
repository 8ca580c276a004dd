// The texts the start-up sequence shows, logs and writes, each in one place.
#pragma once

namespace cvl::texts {

inline constexpr char16_t kChecking[] = u"Checking the system. Please wait...";
inline constexpr char16_t kDownloading[] = u"Downloading ";
inline constexpr char16_t kDecompressing[] = u"Decompressing ";
inline constexpr char16_t kInstalling[] = u"Installing ";
inline constexpr char16_t kStageEnd[] = u"...";
inline constexpr char16_t kApplyingPatches[] = u"Applying patches. Please wait...";
inline constexpr char16_t kClientUpToDate[] = u"The client is up to date";
// Started with the repair switch: every file of the level checked, then the damaged ones
// fetched again ("Repairing " + the count + " files...").
inline constexpr char16_t kCheckingFiles[] = u"Checking files...";
inline constexpr char16_t kRepairing[] = u"Repairing ";
inline constexpr char16_t kRepairingFiles[] = u" files...";
inline constexpr char16_t kPrerequisitesFailed[] =
    u"The installation of the redistributables has failed.\r\nDo you want to launch Vardune?";
inline constexpr char16_t kUpdateFailed[] = u"The update of the client has failed.\r\nDo you want to launch Vardune?";
inline constexpr char16_t kServerNotAvailable[] = u"Server not available! Closing the launcher...";

inline constexpr char16_t kLogDownloadStatus[] = u"DownloadStatus is not correct: ";
inline constexpr char16_t kLogApplyPatch[] = u"Apply patch (directory, cmdline): ";
// A downloaded file without a good signature, when the launcher carries update keys.
inline constexpr char16_t kLogSignatureNotCorrect[] = u"Signature is not correct: ";
// With update keys: a release statement refused (nothing fetched), and the launcher's
// own update; each followed by the reason or the version.
inline constexpr char16_t kLogReleaseStatementNotCorrect[] = u"Release statement is not correct: ";
inline constexpr char16_t kLogLauncherUpdate[] = u"The launcher updates itself to ";
inline constexpr char16_t kLogLauncherNotReplaced[] = u"The launcher could not be replaced: ";
inline constexpr char16_t kLogLauncherNotStarted[] = u"The new launcher did not come up, the old one goes on: ";
inline constexpr char16_t kLabelLauncher[] = u"CVLauncher";
// The repair of the client folder from the content store; one line each: why it was not
// made (the client starts as it is), how many files it found to restore and restored, or
// why it failed (then the Update prompt).
inline constexpr char16_t kLogRepairNoKeys[] = u"Repair: the launcher has no update keys, the client starts as it is";
inline constexpr char16_t kLogRepairNoManifest[] =
    u"Repair: the release statement names no manifest, the client starts as it is";
inline constexpr char16_t kLogRepairDamaged[] = u"Repair: files damaged or missing: ";
inline constexpr char16_t kLogRepairDone[] = u"Repair: files restored: ";
inline constexpr char16_t kLogRepairFailed[] = u"Repair failed: ";
// A file's store object that did not arrive; followed by the file's path and the object's.
inline constexpr char16_t kLogStoreObjectNotFetched[] = u"A store object could not be fetched: ";
// Why a run ended on a prompt instead of going on; each is followed by the error's text.
inline constexpr char16_t kLogCannotWrite[] = u"The launcher cannot write where it must: ";
inline constexpr char16_t kLogInstallerNotStarted[] = u"The installer could not be started: ";
inline constexpr char16_t kLogPatchToolNotStarted[] = u"The patch tool could not be started: ";
inline constexpr char16_t kLogConfigNotWritten[] = u"The configuration could not be written: ";
inline constexpr char16_t kLogLaunchNotWritten[] = u"The files of the launch could not be written: ";
inline constexpr char16_t kLogClientNotStarted[] = u"The client launcher could not be started: ";
// The client launcher is there but its profile could not be rewritten: started as it is.
inline constexpr char16_t kLogClientProfileKept[] = u"The client launcher starts with its profile as it was: ";

inline constexpr char16_t kLabelWebView[] = u"Microsoft Edge Web View";
inline constexpr char16_t kLabelRuntime2012[] = u"Visual Studio Code 2012";
inline constexpr char16_t kLabelRuntime2022[] = u"Visual Studio Code 2022";
inline constexpr char16_t kLabelPatch[] = u"Patch ";
inline constexpr char16_t kLabelEnglishPatch[] = u"English language Patch";
inline constexpr char16_t kLabelKoreanPatch[] = u"Korean language Patch";

inline constexpr char16_t kPatchFilePrefix[] = u"patch_";  // + the level + kPatchFileExtension
inline constexpr char16_t kPatchFileExtension[] = u".zip";
inline constexpr char16_t kLanguagePatchFolder[] = u"/connector/patch/";
inline constexpr char16_t kEnglishPatchFile[] = u"patch_english_lang.zip";
inline constexpr char16_t kKoreanPatchFile[] = u"patch_korean_lang.zip";
inline constexpr char16_t kInstallerSwitches[] = u" /silent /install";

inline constexpr char16_t kClientLauncherSwitch[] = u" /EMUL";

}  // namespace cvl::texts
