#pragma once

class ExporterConfig;

// Feeds the libraries from the settings file (SystemConfig::GetSettingsFileName(),
// "StridelyDesk.ini" in the user-data folder) once at start-up:
//   [System]   DefaultConfigUrl, DefaultPingHost, PellamRest, TaviRest, UploadTimeoutSecs,
//              CrashReporting, SeenMusicWatch, StridelyRegistrationTimeoutSecs
//   [Force]    one key per force command ("NO-TRAY-ICON=true")
//   [Exporter] the export library's addresses, switches and time-outs (ExporterConfig), and the
//              partners' sign-in addresses and time-out (PartnerSignInConfig)
//   [OAuthConsumers] one sub-group per exporter name, and StridelyRegistration for joining the
//              sports service, with ConsumerKey and ConsumerSecret
// A missing file leaves every default in force: no address is contacted until configured. So does
// a file that cannot be used, and a key whose text does not fit keeps its default; both are
// logged (the log is open by then) and the file is left as it is.
// Either way the upload library gets the exporters' values and the desktop's folder opener, and
// Preferences the partners' sign-ins (PartnerSignIn).
class StartupSettings
{
public:
    static void apply();
    // The export configuration read by apply(); what the exporters of this run use.
    static const ExporterConfig& exporterConfig();
};
