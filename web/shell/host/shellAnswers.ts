// What the shell commands answer: the window, the system and the framework services ("plugin:<service>|<operation>").
import * as v from 'valibot';

import { integer, text, nullableText } from './answerParts';

export const runtimeSystemInfo = v.object({ osName: text, osVersion: text, osBuild: text });

/** The updater's answer when a newer release exists. */
export const updateInfo = v.object({
  rid: integer,
  currentVersion: text,
  version: text,
  date: v.optional(nullableText),
  body: v.optional(nullableText),
  rawJson: v.unknown(),
});

/** The records whose field lists the host writes too (answerFields.json), by the host's record name. */
export const shellRecords = {
  RuntimeSystemInfo: runtimeSystemInfo,
} as const;

export const shellAnswers = {
  get_runtime_system_info: runtimeSystemInfo,
  frontend_ready: v.unknown(),
  'plugin:window|minimize': v.unknown(),
  'plugin:window|maximize': v.unknown(),
  'plugin:window|unmaximize': v.unknown(),
  'plugin:window|close': v.unknown(),
  'plugin:window|start_dragging': v.unknown(),
  'plugin:window|is_maximized': v.boolean(),
  'plugin:app|version': text,
  'plugin:opener|open_url': v.unknown(),
  'plugin:opener|reveal_item_in_dir': v.unknown(),
  'plugin:opener|open_path': v.unknown(),
  'plugin:path|join': text,
  'plugin:updater|check': v.nullable(updateInfo),
  'plugin:updater|download_and_install': v.unknown(),
  'plugin:dialog|open': v.nullable(v.union([text, v.array(text)])),
  'plugin:dialog|save': v.nullable(v.union([text, v.array(text)])),
} as const;
