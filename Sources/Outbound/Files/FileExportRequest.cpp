#include "Outbound/Files/FileExportRequest.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Smooth/WorkPool.h"
#include "Outbound/Workout/WorkoutInfo.h"

#include <exception>
#include <map>

struct FileExportRequest::Outcome
{
    enum class Step
    {
        NothingToWrite,  // a track without GPS: exportDone("")
        ToWrite,         // named, not written yet
        Written,
        Failed
    };
    Step step = Step::Failed;
    QString path;
    QString errorText;
    // What escaped the write besides the request's own error; doExport() rethrows it.
    std::exception_ptr thrown;
};

FileExportRequest::FileExportRequest(const Format& format, const PreferenceData& preferences,
                                     const Workout::WorkoutInfo& activity, const IExporterConfig* config,
                                     QObject* parent)
    : IExportRequest(parent),
      mFormat(format),
      mPreferences(preferences),
      mActivity(activity),
      mConfig(config)
{
}

FileExportRequest::~FileExportRequest() = default;

std::unique_ptr<FileExportRequest::Outcome> FileExportRequest::begin()
{
    auto outcome = std::make_unique<Outcome>();
    // A track needs positions: without GPS there is nothing to write, and that is no error.
    if (mFormat.needsGps && !mActivity.hasGps(-1))
    {
        outcome->step = Outcome::Step::NothingToWrite;
        return outcome;
    }
    try
    {
        outcome->path = ExportHelper::getExportFileName(QString::fromLatin1(mFormat.extension), 0, mPreferences,
                                                        mActivity);
        outcome->step = Outcome::Step::ToWrite;
    }
    catch (...)
    {
        // An activity without sport segments (unparsed) has no name and nothing to write.
        outcome->step = Outcome::Step::Failed;
    }
    outcome->errorText = QString::fromLatin1(mFormat.errorText).arg(outcome->path);
    return outcome;
}

void FileExportRequest::finish(Outcome& outcome)
{
    if (outcome.step != Outcome::Step::ToWrite)
        return;
    outcome.step = Outcome::Step::Failed;
    try
    {
        bool prepared = false;
        try
        {
            prepared = prepare();
        }
        catch (...)
        {
            prepared = false;
        }
        // The file is written beside its target and only renamed over it once complete.
        if (prepared
            && ExportHelper::writeFileAtomically(outcome.path,
                                                 [this](const QString& temporaryPath) { return write(temporaryPath); }))
            outcome.step = Outcome::Step::Written;
    }
    catch (...)
    {
        outcome.thrown = std::current_exception();
    }
}

void FileExportRequest::report(const Outcome& outcome)
{
    if (outcome.thrown)
        std::rethrow_exception(outcome.thrown);
    switch (outcome.step)
    {
    case Outcome::Step::NothingToWrite: emit exportDone(QString()); break;
    case Outcome::Step::Written: emit exportDone(outcome.path); break;
    default: emit exportError(mFormat.errorType, outcome.errorText); break;
    }
}

void FileExportRequest::doExport()
{
    std::unique_ptr<Outcome> outcome = std::move(mAhead);
    if (!outcome)
        outcome = begin();
    // Also the work that writeAhead could not hand to the pool.
    finish(*outcome);
    report(*outcome);
}

void FileExportRequest::writeAhead(const std::vector<IExportRequest*>& requests)
{
    try
    {
        // One job per path, its requests in order: the last in order is renamed over the others.
        std::vector<std::vector<FileExportRequest*>> jobs;
        std::map<QString, std::size_t> jobOfPath;
        for (IExportRequest* request : requests)
        {
            auto* file = qobject_cast<FileExportRequest*>(request);
            if (file == nullptr || file->mAhead)
                continue;
            file->mAhead = file->begin();
            if (file->mAhead->step != Outcome::Step::ToWrite)
                continue;
            const auto found = jobOfPath.emplace(file->mAhead->path, jobs.size());
            if (found.second)
                jobs.emplace_back();
            jobs[found.first->second].push_back(file);
        }
        // finish() throws nothing, so neither does the pool.
        Smooth::WorkPool::instance().run(jobs.size(), [&jobs](std::size_t job) {
            for (FileExportRequest* file : jobs[job])
                file->finish(*file->mAhead);
        });
    }
    catch (...)
    {
        // The pool could not start its threads (or memory ran out): the work left is done by each
        // doExport() in turn.
    }
}
