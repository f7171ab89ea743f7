// Professional guidance for one turn: the catalogue of knowledge and skill
// packages, a reader of at most two of each kind, a bounded read-only
// consultation of a skill whose package was read, and the recorder of the
// brain's own conclusion from it. All are advisory and change nothing.
import * as v from 'valibot';

import { is_valid_consultation_record } from '../../runtime/coordination/coordinationDecision';
import {
  create_guidance_package_selection,
  guidance_catalog_entry,
  guidance_package,
  guidanceSelectionLimits,
  list_guidance_entries,
  list_knowledge_sources,
  type GuidanceEntry,
  type GuidancePackageSelection,
} from '../../runtime/knowledge/knowledgeRegistry';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { builtInSkills, type ProfessionalSkillPackage } from '../../runtime/knowledge/skills';
import type { Data } from '../validators/shared';
import { fail } from './toolArguments';
import { body, entries, parseInput, text, toolInput, type Parsed } from './toolInput';

interface Pin {
  skillId: string;
  version: string;
  contentHash: string;
}
interface Consultation {
  schemaVersion: 1;
  question: string;
  skillPin: Pin;
  sourceReferences: { reference: string; version: string }[];
  objectVersionReferences: { objectId: string; version: string }[];
  method: Data;
  executionAuthority: 'none';
}
/** A recorded result keeps the object versions its consultation relied on. */
type ConsultationResult = Data & Pick<Consultation, 'objectVersionReferences'>;

/** The consultations of one turn and the results the brain recorded from them. */
export class ProfessionalConsultationSession {
  private readonly consultations = new Map<string, Consultation>();
  private readonly results = new Map<string, ConsultationResult>();

  register(consultation: Consultation): string {
    const id = `professional-consultation:${this.consultations.size + 1}`;
    this.consultations.set(id, consultation);
    return id;
  }

  consultation(id: string): Consultation | undefined {
    return this.consultations.get(id);
  }

  isRecorded(id: string): boolean {
    return this.results.has(id);
  }

  record(id: string, result: ConsultationResult): void {
    this.results.set(id, result);
  }

  /** Every recorded result, "current" while all the object versions it relied on still are. */
  snapshot(currentVersionOf: (objectId: string) => string | undefined) {
    return [...this.results].map(([consultationId, result]) => {
      const stale = result.objectVersionReferences.filter((r) => currentVersionOf(r.objectId) !== r.version);
      return { consultationId, result: structuredClone(result), freshness: stale.length === 0 ? 'current' : 'reference-only', staleObjectVersionReferences: stale.map((s) => ({ ...s })) };
    });
  }
}

export interface GuidanceToolParts {
  skills?: readonly ProfessionalSkillPackage[];
  session?: ProfessionalConsultationSession;
  /** The turn's package selection, shared with its coordination context. */
  selection?: GuidancePackageSelection;
}

const kGuidance = 'main-brain-professional-guidance';
const kConsult = 'main-brain-professional-consultation';
const kResult = `${kConsult}-result`;

/** Up to four pinned references of one kind, each once. */
function versionPairs<E extends v.ObjectEntries>(pair: E, keyOf: (pair: Parsed<E>) => string, invalid: string, duplicate: string) {
  return v.optional(
    v.pipe(
      v.array(entries(pair, invalid), invalid),
      v.maxLength(4, invalid),
      v.check((pairs) => new Set(pairs.map(keyOf)).size === pairs.length, duplicate),
    ),
    [],
  );
}

/** Texts, each trimmed and not blank. */
const texts = (code: string) => v.array(text(code), code);

const noArguments = toolInput({}, { invalid: `${kGuidance}-invalid-arguments` });
const referencesCode = `${kGuidance}-invalid-arguments:references`;
const packagesInput = toolInput(
  {
    references: v.pipe(
      v.array(text(referencesCode), referencesCode),
      v.minLength(1, referencesCode),
      v.maxLength(4, referencesCode),
      v.check((refs) => new Set(refs).size === refs.length, `${kGuidance}-duplicate-reference:references`),
    ),
    // Given blank, it is no reason.
    secondPackageReason: v.optional(body(`${kGuidance}-second-package-reason-required`)),
  },
  { invalid: `${kGuidance}-invalid-arguments` },
);
const knowledgeCode = `${kConsult}-invalid-knowledge-references`;
const objectsCode = `${kConsult}-invalid-object-version-references`;
const consultInput = toolInput(
  {
    skillId: text(`${kConsult}-invalid-skill-id`),
    question: v.pipe(text(`${kConsult}-invalid-question`), v.maxLength(2000, `${kConsult}-invalid-question`)),
    knowledgeReferences: versionPairs(
      { reference: text(knowledgeCode), version: text(knowledgeCode) },
      (p) => `${p.reference}\u0000${p.version}`,
      knowledgeCode,
      `${kConsult}-duplicate-knowledge-reference`,
    ),
    objectVersionReferences: versionPairs(
      { objectId: text(objectsCode), version: text(objectsCode) },
      (p) => `${p.objectId}\u0000${p.version}`,
      objectsCode,
      `${kConsult}-duplicate-object-version-reference`,
    ),
    secondSkillReason: v.optional(text(`${kConsult}-invalid-second-skill-reason`)),
  },
  { invalid: `${kConsult}-invalid-arguments` },
);
const recordInput = toolInput(
  {
    consultationId: text(`${kResult}-invalid-consultation-id`),
    facts: texts(`${kResult}-invalid-facts`),
    advice: texts(`${kResult}-invalid-advice`),
    assumptions: texts(`${kResult}-invalid-assumptions`),
    acceptanceCriteria: texts(`${kResult}-invalid-acceptance-criteria`),
  },
  { invalid: `${kResult}-invalid-arguments` },
);

/** One consultation of a skill, pinned to its version: the question, the references and the skill's method; it grants no authority. */
function consultationOf(skill: ProfessionalSkillPackage, skillId: string, question: string, knowledge: Consultation['sourceReferences'], objects: Consultation['objectVersionReferences']): Consultation {
  const contract = skill.executableContract;
  return {
    schemaVersion: 1,
    question,
    skillPin: { skillId, version: skill.manifest.version, contentHash: skill.contentHash },
    sourceReferences: knowledge,
    objectVersionReferences: objects,
    method: {
      instructions: skill.instructions,
      minimumInput: contract?.minimumInput ?? [],
      expectedOutput: contract ? { kind: contract.output.kind, requiredFields: contract.output.requiredFields } : null,
      qualityChecks: skill.manifest.qualityChecks,
      limitations: contract?.limitations ?? [],
      recommendedFactReads: skill.consultationPolicy.recommendedFactReads,
      fallback: skill.consultationPolicy.fallback,
    },
    executionAuthority: 'none',
  };
}

/** The four guidance tools of one turn, sharing its selection and consultation session. */
export function createGuidanceTools(parts: GuidanceToolParts = {}): AgentTool[] {
  const skills = parts.skills ?? builtInSkills;
  const session = parts.session ?? new ProfessionalConsultationSession();
  const selection = parts.selection ?? create_guidance_package_selection();
  const entries = () => list_guidance_entries(skills);
  const entryOf = (reference: string): GuidanceEntry | undefined => entries().find((e) => e.reference === reference);
  let consultations = 0;

  const catalog: AgentTool = {
    definition: { name: 'read_professional_guidance_catalog', description: 'The registered professional knowledge and skill packages; advisory only, the main brain selects what to read.', parameters: noArguments.parameters },
    // It reads no argument.
    async execute() {
      return {
        readOnly: true,
        selectionOwnedByMainBrain: true,
        maximumKnowledgePackageReads: guidanceSelectionLimits.maximumKnowledgePackages,
        maximumSkillPackageReads: guidanceSelectionLimits.maximumSkillPackages,
        entries: entries().map(guidance_catalog_entry),
      };
    },
  };

  const packages: AgentTool = {
    definition: {
      name: 'read_professional_guidance_packages',
      description: 'The full content of 1 to 4 catalogue packages; at most two knowledge and two skill packages a turn, the second of a kind with a stated reason.',
      parameters: packagesInput.parameters,
    },
    async execute(args) {
      const { references, secondPackageReason: reason } = parseInput(packagesInput, args);
      const chosen = references.map(entryOf).filter((e) => e !== undefined);
      if (chosen.length !== references.length) fail(`${kGuidance}-reference-unavailable`);
      selection.recordPackages({
        knowledgeReferences: chosen.filter((e) => e.kind === 'knowledge').map((e) => e.reference),
        skillIds: chosen.flatMap((e) => (e.kind === 'skill' ? [e.skill.manifest.id] : [])),
        secondPackageReason: reason,
      });
      return {
        readOnly: true,
        selectionOwnedByMainBrain: true,
        ...(reason !== undefined ? { consultationSelection: { secondPackageReason: reason.trim() } } : {}),
        selectedPackages: selection.snapshot(),
        packages: chosen.map(guidance_package),
      };
    },
  };

  const consult: AgentTool = {
    definition: {
      name: 'consult_professional_skill',
      description: 'A bounded read-only consultation of one skill whose package was read this turn, pinned to its version; it grants no authority to act.',
      parameters: consultInput.parameters,
    },
    async execute(raw) {
      const { skillId, question, knowledgeReferences: knowledge, objectVersionReferences: objects, secondSkillReason: reason } = parseInput(consultInput, raw);
      const entry = entryOf(`skill:${skillId}`);
      if (!entry || entry.kind !== 'skill') return fail(`${kConsult}-skill-unavailable`);
      if (!selection.hasSkillId(skillId)) fail(`${kConsult}-skill-package-not-read`);
      if (consultations >= 2) fail(`${kConsult}-limit-exceeded`);
      if (consultations === 1 && reason === undefined) fail(`${kConsult}-second-skill-reason-required`);
      if (consultations === 0 && reason !== undefined) fail(`${kConsult}-second-skill-reason-unexpected`);
      const sources = list_knowledge_sources();
      for (const ref of knowledge) {
        if (!sources.some((s) => s.status === 'active' && s.reference === ref.reference && s.version === ref.version)) fail(`${kConsult}-knowledge-reference-unavailable`);
        if (!selection.hasKnowledgeReference(ref.reference)) fail(`${kConsult}-knowledge-package-not-read`);
      }
      consultations += 1;
      const consultation = consultationOf(entry.skill, skillId, question, knowledge, objects);
      const consultationId = session.register(consultation);
      return {
        readOnly: true,
        consultationNumber: consultations,
        ...(consultations === 2 ? { secondSkillReason: reason } : {}),
        consultationId,
        consultation,
        resultContract: {
          schemaVersion: 1,
          fields: ['skillPin', 'facts', 'advice', 'assumptions', 'acceptanceCriteria', 'sourceReferences', 'objectVersionReferences', 'executionAuthority'],
          executionAuthority: 'none',
        },
      };
    },
  };

  const record: AgentTool = {
    definition: {
      name: 'record_professional_consultation_result',
      description: 'Records the main brain’s own conclusion from one consultation of this turn; nothing is written to project memory or the canvas.',
      parameters: recordInput.parameters,
    },
    async execute(args) {
      const { consultationId: id, facts, advice, assumptions, acceptanceCriteria } = parseInput(recordInput, args);
      const consultation = session.consultation(id);
      if (!consultation) return fail(`${kResult}-unavailable`);
      if (session.isRecorded(id)) fail(`${kResult}-already-recorded`);
      const result: ConsultationResult = {
        schemaVersion: 1,
        skillPin: { ...consultation.skillPin },
        facts,
        advice,
        assumptions,
        acceptanceCriteria,
        sourceReferences: consultation.sourceReferences.map((r) => ({ ...r })),
        objectVersionReferences: consultation.objectVersionReferences.map((r) => ({ ...r })),
        executionAuthority: 'none',
      };
      if (!is_valid_consultation_record({ consultationId: id, result, freshness: 'current', staleObjectVersionReferences: [] })) fail(`${kResult}-invalid-contract`);
      session.record(id, result);
      return { readOnly: true, persistedToProjectMemory: false, result };
    },
  };

  return [catalog, packages, consult, record];
}
