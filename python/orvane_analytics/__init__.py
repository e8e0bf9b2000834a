"""Orvane analytics: `orvane_analytics.post_processing` turns model predictions into counts, tracks,
zones, alerts, incidents and summaries."""
