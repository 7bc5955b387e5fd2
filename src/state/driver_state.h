// The driver's process-wide state: every record of the plug-in frame and its eight locks.
// One instance lives in the export layer; tests build their own.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "frame/console_seam.h"
#include "base/locks.h"
#include "frame/log.h"
#include "frame/questions.h"
#include "frame/platform_services.h"
#include "link/link.h"
#include "platform/serial_port.h"
#include "state/pulse_stop_schedule.h"

namespace vexa {

namespace motion {
class MotionTimer;
class TTimerPulse;
}

// Axis settings of the controller (the SpeedIntVEXA record), each field named after its setting.
struct AxisSettings {
    double V_Guidage_AD = 0, SiderealSpeedAD = 0;
    double V_Corr_P_AD = 0, V_Corr_M_AD = 0, V_Point_L_AD = 0, V_Point_R_AD = 0;
    int32_t Accel_AD = 0;
    double V_Guidage_DEC = 0, V_Corr_P_DEC = 0, V_Corr_M_DEC = 0, V_Point_L_DEC = 0, V_Point_R_DEC = 0;
    int32_t Accel_DEC = 0;
    int32_t Resol_AD = 0, Resol_DEC = 0;
    bool DIR_AD = false, DIR_DEC = false;

    // The fields of one axis (0 right ascension, 1 declination), for code that chooses by axis.
    struct Axis {
        double &V_Guidage, &V_Corr_P, &V_Corr_M, &V_Point_L, &V_Point_R;
        int32_t &Accel, &Resol;
        bool& DIR;
        const char* suffix;  // of the settings' names: "_AD" or "_DEC"
    };
    Axis ForAxis(uint8_t axis) {
        if (axis == 0) return {V_Guidage_AD, V_Corr_P_AD, V_Corr_M_AD, V_Point_L_AD, V_Point_R_AD,
                               Accel_AD,     Resol_AD,    DIR_AD,      "_AD"};
        return {V_Guidage_DEC, V_Corr_P_DEC, V_Corr_M_DEC, V_Point_L_DEC, V_Point_R_DEC,
                Accel_DEC,     Resol_DEC,    DIR_DEC,      "_DEC"};
    }
    int32_t ResolOf(uint8_t axis) const { return axis == 0 ? Resol_AD : Resol_DEC; }
};

// "AD" or "DEC", as the driver's messages name the axes.
inline const char* AxisName(uint8_t axis) { return axis == 0 ? "AD" : "DEC"; }

struct SiteAndTime {
    double Longitude = 0;  // radians, positive towards the west
    double Latitude = 0;   // radians, positive north
    int32_t TimeZoneHours = 0;
};

// German-mount rules and the working values of a GoTo.
struct MountGeometry {
    bool Monture_Allemande = false;
    bool Passage_Interdit = false;
    double Angle_horaire_Retournement = 0, Angle_horaire_critique_Est = 0, Angle_horaire_critique_Ouest = 0;
    double Rayon_minimal = 0, Declinaison_Critique_Est = 0, Declinaison_Critique_Ouest = 0;
    bool TelescopeZenithOuest = false;  // guarded by WestLock
    bool Retournement_Autorise = false;
    double LongitudeHorairePointage = 0, AnglePolairePointage = 0, TargetHourAngle = 0;
    double AngleHorairePointage = 0, LastTargetHourAngle = 0, LastSlewTime = 0;
};

// Fields of the GoTo's delay timer (TTimerRetardateur): which axis goes first, the trigger angle
// at which the waiting axis starts, the travel directions and the waiting axis's steps.
struct DelayTimerFields {
    double Declanchement = 0;
    bool DabordAlpha = false;  // RA first, DEC waits
    bool DabordDelta = false;  // DEC first, RA waits
    bool AlphaCroissant = false;
    bool DeltaCroissant = false;
    int32_t MoveSteps = 0;
    bool Finished = false;
};

// Answers of the two flip confirmation dialogs.
struct FlipAnswers {
    bool FeuVertConfirmer = false, FeuVertAnnuler = false;
    bool FeuRougeRenoncer = false, FeuRougePerseverer = false;
};

struct BacklashState {
    int32_t Backlash_Delta_Mode = 0;
    bool Backlash_Activated = false;
    bool BacklashDecPlus = false;
    bool SavedBacklashActivated = false;
    int32_t BacklashStepsAD = 0, BacklashStepsDEC = 0;
    int32_t Backlash_Pause = 0;  // ms
    double Backlash = 0;         // arc minutes
};

// The fields of the backlash timer: the pause ticks still to wait (Flag) and the axes to
// compensate. Written and read on the user-interface thread that owns the timer.
struct BacklashTimerFields {
    std::atomic<int32_t> Flag{0};
    std::atomic<bool> Alpha{false}, Delta{false};
};

// Guarded by PositionLock.
struct PositionState {
    double Delta = 0, Alpha = 0;
    double PolledAlpha = 0, PolledDelta = 0;
    int32_t RawCountAD = 0, RawCountDEC = 0;
    int32_t CalibCountAD = 0, CalibCountDEC = 0;
    double L_AlphaInit = 0, L_DeltaInit = 0;
    double L_AlphaCodeurInit = 0, L_DeltaCodeurInit = 0;
    double CalibTime = 0, LastPollTime = 0;
    double CountTime = 0;  // when CalibCountAD/DEC were read (calibration or accepted poll), local days
    double LastTargetAlpha = 0, LastTargetDelta = 0;
    // Alpha and Delta come from a calibration since the connection began: only such a position
    // is saved by the close (a failed connection leaves the saved position alone).
    bool Established = false;
};

// Encoder and periodic-error block; counter, accumulator and tables guarded by EncoderLock.
struct PecRecordState {
    static constexpr int kMaxTerms = 20;
    int32_t RawCounterAD = 0;
    int32_t PecCounter = 0;  // position of the RA worm in its cycle, 0..25599
    double ArcsecAccumAD = 0;     // RA travel in arc seconds since the last reset
    int32_t ArcsecLastIndex = 0;  // PecCounter at the last reset or reading
    std::array<double, kMaxTerms + 1> Amplitudes{};  // indices 1..20
    std::array<double, kMaxTerms + 1> Phases{};
    std::array<double, kMaxTerms + 1> Periods{};
    int32_t PecHarmonicCount = 2;
    int32_t PollIntervalMs = 0;
};

struct Flags {
    // Switched by the host's threads, read by the poll.
    std::atomic<bool> KingActive{false}, PecActive{false};
    // The park sequence runs on the user-interface thread; the host reads these from its own.
    std::atomic<bool> IsParked{false}, IsParking{false};
};

// Fields of the park timer (TTimerPark): the slew that comes next and the park position.
struct ParkTimerFields {
    int32_t Flag = 0;      // 1: the second slew is next; 0: the third
    double AngleHour = 0;  // park hour angle, radians
    double Delta = 0;      // park declination, radians
    bool Finished = false;
    // Counts the park sequences begun and ended; a handler that sees it change gives up.
    std::atomic<uint32_t> Sequence{0};
    // Ticks in a row that the link failed, and when the first of them ended (driver's clock, s).
    int32_t FailedTicks = 0;
    double FirstFailedTick = 0;
};

// Measurements of the poll shown by the console; guarded by SpeedLock.
struct ConsoleStatusRecord {
    // RA speed (counts/s), RA count, DEC count, DEC speed (counts/s), time of the last accepted poll.
    enum : size_t { kRaSpeed = 0, kRaCount = 1, kDecCount = 2, kDecSpeed = 3, kStartTime = 4 };
    std::array<double, 5> MeasuredSpeeds{};
    double ControllerRate = 0;  // RA step frequency reported by the controller ('r')
    double TrackingRate = 0;    // RA tracking frequency in force after the periodic corrections
    int32_t RawCountAD = 0, RawCountDEC = 0;
    double HourAngleMinutes = 0, HourAngleHours = 0, HourAngleSeconds = 0;
    double PecPhase = 0;
    int32_t PecIndex = 0, PecCounter = 0, NextCorrection = 0, PecState = 0, ParkFlag = 0, StatusByte9 = 0;
};

constexpr size_t kIdentityBufferChars = 1024;
using IdentityBuffer = std::array<char16_t, kIdentityBufferChars>;

struct DriverState {
    explicit DriverState(PlatformServices services);
    ~DriverState();
    DriverState(const DriverState&) = delete;
    DriverState& operator=(const DriverState&) = delete;

    PlatformServices platform;
    // The questions and reports of the core, answered by the front end (frame/questions.h).
    FrontEnd front_end;
    std::string documents_folder;  // resolved once at load; empty when the system has none

    // Locks, created with the state in the order of load, destroyed in reverse; the order in
    // which a thread may nest them is in frame/locks.h.
    Lock WestLock{LockRank::West}, MoveLock{LockRank::Move}, EncoderLock{LockRank::Encoder},
        PositionLock{LockRank::Position};
    Log log;  // owns LogLock
    Lock TransactionLock{LockRank::Transaction};
    Lock SpeedLock{LockRank::Speed}, PecRecordLock{LockRank::PecRecord};

    // Identity: product, author, description, version, date, and the GetDLLVer text.
    std::array<IdentityBuffer, 6> identity{};

    AxisSettings SpeedIntVEXA;
    SiteAndTime site;
    MountGeometry geometry;
    BacklashState backlash;
    PositionState position;
    link::Link link{log, *platform.clock, TransactionLock, platform.ports};  // the connection's port and its settings
    PecRecordState PecRecord;
    Flags flags;
    std::array<uint8_t, 2> AxisMoveSpeed{};  // guarded by MoveLock
    // The last relative move sent to each axis, for the bound of the waits (motion/axis_wait.h).
    struct MoveInFlight {
        double steps = 0;    // magnitude
        double sent_at = 0;  // clock seconds
    };
    std::array<MoveInFlight, 2> MovesInFlight{};  // guarded by MoveLock
    ConsoleStatusRecord ConsoleStatus;
    std::atomic<int32_t> StopPending{0};  // stop operations in progress
    // Counts the stops and closes begun: a wait that sees it change gives up (motion/axis_wait.h).
    std::atomic<uint32_t> WaitInterrupts{0};

    // When the stop of each axis's running pulse is due (RA, DEC), seconds on the driver's clock.
    // Set by the pulses, cleared once the stop was sent; the poll holds back its next exchange
    // while one is near. Any thread; declared before the pulse timers, which clear their entry
    // when they go.
    PulseStopSchedule PulseStopDue;
    // Stops every timer of the sequences (GoTo, backlash, park, pulses): set by the connection
    // once it made them, so that a poll that finds the line lost stops them from below.
    std::function<void()> StopSequenceTimers;
    // The timers of the sequences are made by the layers above this one, which alone know their
    // types: shared pointers free them without that knowledge. Each has one owner, this state.
    // Created at connection on the user-interface thread, freed at close.
    std::shared_ptr<motion::MotionTimer> BacklashTimer, DelayTimer;
    DelayTimerFields Retardateur;  // used on the user-interface thread only
    FlipAnswers FeuAnswers;
    BacklashTimerFields BacklashOrder;
    // Guide pulses: high-resolution timers that end a correction move, one per axis.
    std::shared_ptr<motion::TTimerPulse> PulseTimerAD, PulseTimerDEC;
    std::unique_ptr<ConsoleWindow> ConsoleForm;
    // A console closed while one of its handlers was still running: hidden, freed at the next
    // connection (or with the state).
    std::unique_ptr<ConsoleWindow> RetiredConsole;
    // The last port search was stopped by the user.
    std::atomic<bool> ScanCancelled{false};

    // The console's requests to the controller's own PEC: on, off, erase, record; guarded by
    // PecRecordLock, carried out by the next poll that finds the RA axis idle.
    std::array<bool, 4> PecRequests{};
    // Polls run one at a time (the host's and a GoTo's), so that the jump check sees each
    // accepted reading; JumpRejectCount is guarded by it.
    RankedLock<std::mutex> PollLock{LockRank::Poll};
    uint16_t JumpRejectCount = 0;
    // The poll has written the pier side to the registry once; after that it writes on a change.
    bool PierSideWritten = false;

    // The park sequence's timer, created at connection on the user-interface thread, freed at
    // close; its fields are used on that thread, except the sequence count.
    std::shared_ptr<motion::MotionTimer> ParkTimer;
    ParkTimerFields ParkFields;
};

}  // namespace vexa
