#include "wavrel_converter/conversion/loudness.h"

#include "wavrel_converter/common/decimal_number.h"
#include "wavrel_converter/common/error.h"
#include "wavrel_converter/common/json.h"

#include <QRegularExpression>
#include <algorithm>

namespace wavrel::loudness {

namespace {

// loudnorm's absolute gate: a recording that stays below it has no integrated loudness.
constexpr double GATE_LUFS = -70.0;

// The loudness range the conversion may keep. A recording whose range fits below it is
// given one constant gain (loudnorm's linear mode), so speech keeps its natural rise and fall
// instead of being pumped by a moving gain; its own range becomes the target for that reason.
// 20 LU covers a sermon with a choir and a quiet reading; a recording even more uneven than
// that is evened out by loudnorm's dynamic mode, as listeners on a phone would otherwise miss
// its quiet parts. loudnorm also goes dynamic when one gain would push the true peak above
// the ceiling.
constexpr double MAX_KEPT_RANGE = 20.0;
constexpr double MIN_RANGE = 1.0; // the smallest range target loudnorm accepts

std::optional<double> number_in(const QString& text, double low, double high) {
    const std::optional<double> value = parse_number(text);
    return value && *value >= low && *value <= high ? value : std::nullopt;
}

QString decimal(double value) {
    return QString::number(value, 'f', 2);
}

// loudnorm prints every value as a JSON string ("-23.54", "-inf").
std::optional<double> finite_value(const Json& record, const char* key) {
    if (!record.contains(key) || !record.at(key).is_string()) {
        return std::nullopt;
    }
    return parse_number(to_qstring(record.at(key).get<std::string>()));
}

// The last {...} block of the output: loudnorm prints it when the input has ended.
std::optional<Json> last_json_block(const QString& output) {
    const qsizetype end = output.lastIndexOf('}');
    const qsizetype start = end < 0 ? -1 : output.lastIndexOf('{', end);
    if (start < 0) {
        return std::nullopt;
    }
    return parse_json(output.mid(start, end - start + 1).toUtf8());
}

} // namespace

std::optional<Target> target_of(const QString& loudness_target, const QString& true_peak) {
    if (loudness_target.trimmed() == OFF) {
        return std::nullopt;
    }
    const std::optional<double> integrated = number_in(loudness_target, -70.0, -5.0);
    if (!integrated) {
        throw Error(QString("Ungültiger Wert für „Lautheit angleichen“: \"%1\". Erlaubt sind "
                            "\"aus\" oder ein Zielwert in LUFS von -70 bis -5, z. B. -16.")
                        .arg(loudness_target));
    }
    const std::optional<double> ceiling = number_in(true_peak, -9.0, 0.0);
    if (!ceiling) {
        throw Error(QString("Ungültige Spitzenpegel-Grenze (true_peak): \"%1\". Erlaubt ist ein "
                            "Wert in dBTP von -9 bis 0, z. B. -1.5.")
                        .arg(true_peak));
    }
    return Target{*integrated, *ceiling};
}

QString measuring_filter(const Target& target) {
    return QString("loudnorm=I=%1:TP=%2:LRA=%3:print_format=json")
        .arg(decimal(target.integrated), decimal(target.true_peak), decimal(MAX_KEPT_RANGE));
}

std::optional<Measurement> parse_measurement(const QString& ffmpeg_output) {
    const std::optional<Json> block = last_json_block(ffmpeg_output);
    if (!block || !block->is_object()) {
        return std::nullopt;
    }
    const std::optional<double> input_i = finite_value(*block, "input_i");
    const std::optional<double> input_lra = finite_value(*block, "input_lra");
    const std::optional<double> input_tp = finite_value(*block, "input_tp");
    const std::optional<double> input_thresh = finite_value(*block, "input_thresh");
    const std::optional<double> target_offset = finite_value(*block, "target_offset");
    if (!input_i || !input_lra || !input_tp || !input_thresh || !target_offset ||
        *input_i < GATE_LUFS) {
        return std::nullopt;
    }
    return Measurement{*input_i, *input_lra, *input_tp, *input_thresh, *target_offset};
}

QString conversion_filter(const Target& target, const Measurement& measured) {
    // Rounded up to the tenth, so that the measured range never exceeds its own target.
    const double range =
        std::clamp(std::ceil(measured.input_lra * 10.0) / 10.0, MIN_RANGE, MAX_KEPT_RANGE);
    return QString("loudnorm=I=%1:TP=%2:LRA=%3:measured_I=%4:measured_LRA=%5:measured_TP=%6:"
                   "measured_thresh=%7:offset=%8:linear=true:print_format=none")
        .arg(decimal(target.integrated), decimal(target.true_peak), decimal(range),
             decimal(measured.input_i), decimal(measured.input_lra), decimal(measured.input_tp),
             decimal(measured.input_thresh), decimal(measured.target_offset));
}

std::optional<int> input_sample_rate(const QString& ffmpeg_output) {
    static const QRegularExpression input_audio(R"(Stream #0:\d+.*: Audio: [^\n]*?, (\d+) Hz)");
    const QRegularExpressionMatch match = input_audio.match(ffmpeg_output);
    bool ok = false;
    const int rate = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
    return ok && rate > 0 ? std::optional(rate) : std::nullopt;
}

} // namespace wavrel::loudness
