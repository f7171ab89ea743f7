// What each host command answers, as one schema per answer: the bridge checks
// an answer at the door, so a wrong one fails there with the command's name.
// Each command family's schemas sit in its own file beside its bridge; this is
// the one table they make. The records' types come from these schemas;
// answerFields.json holds the field list of every record, which the host's
// tests check from their side, and hostCommands.json the host's command names.
import * as v from 'valibot';

import { agentAnswers } from './agentAnswers';
import { assetAnswers, assetRecords } from './assetAnswers';
import { chatAnswers, chatRecords } from './chatAnswers';
import { cloudAnswers, cloudRecords } from './cloudAnswers';
import { credentialAnswers } from './credentialAnswers';
import { passesFastCheck } from './fastCheck';
import { generationAnswers, generationRecords } from './generationAnswers';
import { imageAnswers, imageRecords } from './imageAnswers';
import { mediaAnswers, mediaRecords } from './mediaAnswers';
import { projectAnswers, projectRecords } from './projectAnswers';
import { shellAnswers, shellRecords } from './shellAnswers';
import { storageAnswers, storageRecords } from './storageAnswers';

/** The records whose field lists the host writes too (answerFields.json), by the host's record name. */
export const hostRecords = {
  ...projectRecords,
  ...assetRecords,
  ...imageRecords,
  ...shellRecords,
  ...chatRecords,
  ...mediaRecords,
  ...generationRecords,
  ...cloudRecords,
  ...storageRecords,
} as const;

/** The answer of every command the interface calls, by command name. */
export const answers = {
  ...projectAnswers,
  ...assetAnswers,
  ...imageAnswers,
  ...mediaAnswers,
  ...shellAnswers,
  ...chatAnswers,
  ...generationAnswers,
  ...cloudAnswers,
  ...agentAnswers,
  ...credentialAnswers,
  ...storageAnswers,
} as const;

export type CommandName = keyof typeof answers;
export type AnswerOf<C extends CommandName> = v.InferOutput<(typeof answers)[C]>;

/** The answer when it has the command's shape; otherwise a failure text naming the command and where it differs. */
export function checkAnswer<C extends CommandName>(cmd: C, value: unknown): { ok: true; value: AnswerOf<C> } | { ok: false; error: string } {
  const schema = answers[cmd] as (typeof answers)[C] | undefined;
  if (!schema) return { ok: false, error: `${cmd}: no answer schema` };
  if (passesFastCheck(schema, value)) return { ok: true, value: value as AnswerOf<C> };
  const result = v.safeParse(schema, value);
  if (result.success) return { ok: true, value: value as AnswerOf<C> };
  const issue = result.issues[0];
  const path = v.getDotPath(issue);
  return { ok: false, error: `${cmd}: unexpected answer${path ? ` at ${path}` : ''}: ${issue.message}` };
}
