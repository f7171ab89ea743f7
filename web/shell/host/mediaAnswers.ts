// What the media commands answer: the media runtime, probes, audio analysis and processed files.
import * as v from 'valibot';

import { integer, text, nullableText } from './answerParts';

export const mediaRuntimeStatus = v.object({
  available: v.boolean(),
  ffmpegVersion: nullableText,
  ffprobeVersion: nullableText,
  source: text,
  error: nullableText,
});

/** A probed duration or rate the file does not state arrives as null. */
const seconds = v.nullable(v.number());

export const videoProbeResult = v.object({
  duration: seconds,
  width: integer,
  height: integer,
  fps: seconds,
  videoCodec: text,
  audioCodec: nullableText,
  formatName: text,
  byteSize: integer,
  hasAudio: v.boolean(),
});

export const audioProbeResult = v.object({
  duration: seconds,
  audioCodec: text,
  sampleRate: integer,
  channels: integer,
  bitRate: integer,
  formatName: text,
  byteSize: integer,
});

export const silenceInterval = v.object({ startSeconds: v.number(), endSeconds: v.number(), durationSeconds: v.number() });

export const audioAnalysisResult = v.object({
  metadata: audioProbeResult,
  integratedLoudnessLufs: v.nullable(v.number()),
  loudnessRangeLu: v.nullable(v.number()),
  truePeakDbfs: v.nullable(v.number()),
  silenceIntervals: v.array(silenceInterval),
  silenceRatio: v.number(),
  leadingSilenceSeconds: v.number(),
  trailingSilenceSeconds: v.number(),
  nearClipping: v.boolean(),
  mostlySilent: v.boolean(),
});

/** A processed file stored as an asset, with its probe (none for images). */
export const mediaProcessResult = v.object({
  taskId: text,
  source: text,
  mediaType: v.picklist(['video', 'audio', 'image']),
  metadata: v.nullable(v.union([videoProbeResult, audioProbeResult])),
});

/** The records whose field lists the host writes too (answerFields.json), by the host's record name. */
export const mediaRecords = {
  MediaRuntimeStatus: mediaRuntimeStatus,
  VideoProbeResult: videoProbeResult,
  AudioProbeResult: audioProbeResult,
  SilenceInterval: silenceInterval,
  AudioAnalysisResult: audioAnalysisResult,
  MediaProcessResult: mediaProcessResult,
} as const;

export const mediaAnswers = {
  fs_read_file_bytes: v.array(v.number()),
  inspect_media_runtime: mediaRuntimeStatus,
  cancel_local_media_task: v.boolean(),
  probe_local_video: videoProbeResult,
  probe_local_audio: audioProbeResult,
  analyze_local_audio: audioAnalysisResult,
  process_local_video: mediaProcessResult,
  process_local_audio: mediaProcessResult,
  get_file_metadata: v.unknown(),
} as const;
