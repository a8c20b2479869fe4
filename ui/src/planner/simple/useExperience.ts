// The root's hook for the experience: it resolves what to show from the
// session's bootstrap state, the preference and the mirror, keeps the store's
// copy current before anything paints, sets the preference of a brand-new
// workspace and keeps the mirror in step.
import { useEffect, useLayoutEffect, useState } from 'react';
import { useStore } from 'zustand';
import type { SessionBootstrap } from '../../workspace';
import type { PlannerStore, ResolvedExperience } from '../state';
import { browserStorage } from '../../browser-storage';
import { ExperienceMirror, resolvePlannerExperience, sameExperience } from './experience';

export function useResolvedExperience(store: PlannerStore, bootstrap: SessionBootstrap | undefined, mirror?: ExperienceMirror): ResolvedExperience {
  const [own] = useState(() => mirror ?? new ExperienceMirror(browserStorage()));
  // Subscribed by what it resolves to (one frozen value per outcome): the
  // preference a new workspace is given resolves as before and renders nothing.
  const resolved = useStore(store, (state) => resolvePlannerExperience(bootstrap, state.plannerExperience, own.value));
  // Before the passive effects run: the first calculation decides on this value.
  useLayoutEffect(() => {
    if (!sameExperience(store.getState().experience, resolved)) store.getState().patch({ experience: resolved });
  });
  useEffect(() => {
    if (bootstrap === 'absent' && store.getState().plannerExperience === undefined) store.getState().patch({ plannerExperience: 'simple' });
  }, [bootstrap, store]);
  useEffect(() => own.sync(bootstrap, resolved.experience), [own, bootstrap, resolved.experience]);
  return resolved;
}
